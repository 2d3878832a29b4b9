/*
 * Gives float features their text form, range check, increment and register coding. Text goes
 * through the same GetValue() and SetValue() as numbers do, and virtual hooks supply what differs
 * between node kinds. A float over an integer node borrows that integer's increment and grid, a
 * register node translates between bytes and IEEE values, and a converter looks for a unit in what
 * it converts.
 */
#include "FloatNodes.h"

#include "Formula.h"
#include "NodeMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <GenApi/IInteger.h>

namespace GenApi {

namespace {

// Rounds halves away from zero and then saturates: 2.5 gives 3, -2.5 gives -3 and 1e300 the
// largest integer.
int64_t SaturatedInt(double value) { return ToInt(std::round(value)); }

} // namespace

// ---- common rules --------------------------------------------------------

bool CFloatNodeBase::_ParsePresentation(const CXmlElement& p)
{
    // DisplayNotation casts the index of its keyword to the enum, so the list must keep the order
    // of EDisplayNotation.
    if (p.name == "Representation")
        m_representation = ReadRepresentation(*this, p);
    else if (p.name == "Unit")
        m_unit = _Keep(ReadText(p));
    else if (p.name == "DisplayNotation")
        m_notation = static_cast<EDisplayNotation>(ReadKeyword(*this, p, {"Automatic", "Fixed", "Scientific"}));
    else if (p.name == "DisplayPrecision")
        m_precision = ReadInt(*this, p);
    else
        return SkipConverterHint(*this, p);
    return true;
}

void CFloatNodeBase::_DoCheckRange(double value)
{
    // NaN compares false with both bounds and would pass the tests below.
    if (std::isnan(value))
        throw GenICam::OutOfRangeException(_Quoted() + ": value is not a number");
    double minimum = _DoGetMin();
    double maximum = _DoGetMax();
    if (value < minimum)
        throw GenICam::OutOfRangeException(_Quoted() + ": value " + FormatFloat(value) + " is below the minimum " +
                                           FormatFloat(minimum));
    if (value > maximum)
        throw GenICam::OutOfRangeException(_Quoted() + ": value " + FormatFloat(value) + " is above the maximum " +
                                           FormatFloat(maximum));
}

bool CFloatNodeBase::HasInc()
{
    CNodeMap::CLock lock(m_map);
    return _DoHasInc();
}

double CFloatNodeBase::GetInc()
{
    CNodeMap::CLock lock(m_map);
    // Without this, _DoGetInc() could return 0 for a node that has no increment.
    if (!_DoHasInc())
        throw GenICam::AccessException(_Quoted() + " has no increment");
    return _DoGetInc();
}

int64_t CFloatNodeBase::_GetInt(bool verify, bool ignoreCache) { return SaturatedInt(_GetFloat(verify, ignoreCache)); }
int64_t CFloatNodeBase::_GetIntMin() { return SaturatedInt(_DoGetMin()); }
int64_t CFloatNodeBase::_GetIntMax() { return SaturatedInt(_DoGetMax()); }

// As the description asks to show it; FromString takes any of the forms.
gcstring CFloatNodeBase::ToString(bool verify, bool ignoreCache)
{
    double value = GetValue(verify, ignoreCache);
    // Clamped while still 64 bits wide, as a large value could change when narrowed to int.
    int precision = static_cast<int>(std::clamp<int64_t>(m_precision, 0, 17));
    const char* format = m_notation == fnFixed ? "%.*f" : m_notation == fnScientific ? "%.*e" : "%.*g";
    // Room for the longest case: the largest double in fixed notation has 309 digits, and a sign,
    // a point, 17 decimals and the terminator make 329.
    char text[400];
    std::snprintf(text, sizeof text, format, precision, value);
    return text;
}

void CFloatNodeBase::FromString(const gcstring& text, bool verify)
{
    double value = 0;
    if (!ParseFloatText(text.str(), value))
        throw GenICam::InvalidArgumentException(_Quoted() + ": '" + text.str() + "' is not a number");
    SetValue(value, verify);
}

// ---- Float -----------------------------------------------------------------

bool CFloatNode::_DoHasInc()
{
    if (_HasOwnInc())
        return true;
    // An integer target passes its increment on; over a float target there is none.
    CNodeBase* target = _Target();
    return target && dynamic_cast<IInteger*>(target);
}

double CFloatNode::_DoGetInc()
{
    if (_HasOwnInc())
        return _GetOwnInc();
    CNodeBase* target = _Target();
    return target ? static_cast<double>(target->_GetIntInc()) : 0;
}

// A float's own increment only advises: the value is stored as written.
// Over an integer, a value in range lands where the integer puts a float:
// rounded, then on the nearest point of its grid, a tie going down.
double CFloatNode::_DoSnapToGrid(double value)
{
    CNodeBase* target = _Target();
    if (_HasOwnInc() || !target || !dynamic_cast<IInteger*>(target))
        return value;
    int64_t origin = target->_GetIntMin();
    int64_t increment = target->_GetIntInc();
    // Written as a negated test so that NaN also leaves here. A value out of range goes back
    // unchanged, for the range check to refuse as given.
    if (!(value >= _DoGetMin() && value <= _DoGetMax()) || increment < 1)
        return value;
    // With minimum 0 and increment 4, 6.6 becomes 7 and then 8, while 6 is a tie and becomes 4.
    int64_t whole = _FloatToInt(value);
    if (whole < origin)
        return value;
    // The maximum is floored, 10.7 to 10, so the limit is a whole number within the range.
    return static_cast<double>(NearestGridPoint(whole, origin, increment, ToInt(std::floor(_DoGetMax()))));
}

// ---- FloatReg --------------------------------------------------------------

bool CFloatRegNode::_DoParseProperty(const CXmlElement& p, CBuildContext& context)
{
    return CRegisterBacked::_DoParseProperty(p, context) || _ParsePresentation(p);
}

double CFloatRegNode::_DoGetValue(bool ignoreCache)
{
    const std::vector<uint8_t>& bytes = m_register.Read(*this, ignoreCache);
    uint64_t raw = 0;
    if (bytes.size() == 4) {
        raw = DecodeUnsigned(bytes.data(), 4, m_register.Endianess());
        uint32_t bits = static_cast<uint32_t>(raw);
        float value;
        // memcpy takes over the bit pattern without breaking the aliasing rules: 0x3F800000
        // becomes 1.0.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    if (bytes.size() == 8) {
        raw = DecodeUnsigned(bytes.data(), 8, m_register.Endianess());
        double value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    _Fail("length " + std::to_string(bytes.size()) + " is neither 4 nor 8");
}

double CFloatRegNode::__Largest()
{
    // The bounds are finite, so the range check refuses infinity, and 1e39 for a 4-byte register.
    return m_register.Length(*this) == 4 ? std::numeric_limits<float>::max() : std::numeric_limits<double>::max();
}

void CFloatRegNode::_DoSetValue(double value, bool)
{
    int64_t length = m_register.Length(*this);
    uint8_t bytes[8];
    if (length == 4) {
        // Narrowing rounds, so a value such as 0.1 reads back slightly different.
        float single = static_cast<float>(value);
        uint32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        EncodeUnsigned(bits, bytes, 4, m_register.Endianess());
    } else if (length == 8) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        EncodeUnsigned(bits, bytes, 8, m_register.Endianess());
    } else {
        _Fail("length " + std::to_string(length) + " is neither 4 nor 8");
    }
    m_register.Write(*this, bytes, length);
}

// ---- Converter -------------------------------------------------------------

gcstring CConverterNode::GetUnit() const
{
    if (!m_unit.empty())
        return std::string(m_unit);
    // dynamic_cast gives null for a null pointer too, so without a converted node the result is
    // the empty unit.
    if (auto* number = dynamic_cast<const IFloat*>(_Converted()))
        return number->GetUnit();
    if (auto* integer = dynamic_cast<const IInteger*>(_Converted()))
        return integer->GetUnit();
    return std::string();
}

} // namespace GenApi
