#include "FloatNodes.h"

#include "NodeMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace GenApi {

namespace {

constexpr double DoubleMax = std::numeric_limits<double>::max();

int64_t SaturatedInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return std::llround(value);
}

} // namespace

// ---- common rules --------------------------------------------------------

bool CFloatNodeBase::_ParsePresentation(const CXmlElement& p)
{
    if (p.name == "Representation")
        m_representation = ReadRepresentation(*this, p);
    else if (p.name == "Unit")
        m_unit = ReadText(p);
    else if (p.name == "DisplayNotation")
        m_notation = static_cast<EDisplayNotation>(ReadKeyword(*this, p, {"Automatic", "Fixed", "Scientific"}));
    else if (p.name == "DisplayPrecision")
        m_precision = ReadInt(*this, p);
    else
        return SkipConverterHint(*this, p);
    return true;
}

double CFloatNodeBase::_DoGetMin() { return -DoubleMax; }
double CFloatNodeBase::_DoGetMax() { return DoubleMax; }

void CFloatNodeBase::__CheckRange(double value)
{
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
    if (!_DoHasInc())
        return;
    double increment = _DoGetInc();
    if (increment <= 0)
        return;
    double steps = (value - minimum) / increment;
    if (std::fabs(steps - std::round(steps)) > 1e-6)
        throw GenICam::OutOfRangeException(_Quoted() + ": value " + FormatFloat(value) +
                                           " is not a multiple of the increment " + FormatFloat(increment));
}

double CFloatNodeBase::GetValue(bool verify, bool ignoreCache)
{
    CNodeMap::CLock lock(m_map);
    return _GetFloat(verify, ignoreCache);
}

double CFloatNodeBase::_GetFloat(bool verify, bool ignoreCache)
{
    _CheckReadable();
    double value = _DoGetValue(ignoreCache);
    if (verify)
        __CheckRange(value);
    return value;
}

void CFloatNodeBase::SetValue(double value, bool verify)
{
    CNodeMap::CLock lock(m_map);
    _SetFloat(value, verify);
}

void CFloatNodeBase::_SetFloat(double value, bool verify)
{
    _CheckWritable();
    __CheckRange(value);
    _DoSetValue(value, verify);
}

double CFloatNodeBase::GetMin()
{
    CNodeMap::CLock lock(m_map);
    return _DoGetMin();
}

double CFloatNodeBase::GetMax()
{
    CNodeMap::CLock lock(m_map);
    return _DoGetMax();
}

bool CFloatNodeBase::HasInc()
{
    CNodeMap::CLock lock(m_map);
    return _DoHasInc();
}

double CFloatNodeBase::GetInc()
{
    CNodeMap::CLock lock(m_map);
    if (!_DoHasInc())
        throw GenICam::AccessException(_Quoted() + " has no increment");
    return _DoGetInc();
}

int64_t CFloatNodeBase::_GetInt(bool verify, bool ignoreCache) { return SaturatedInt(_GetFloat(verify, ignoreCache)); }
int64_t CFloatNodeBase::_GetIntMin() { return SaturatedInt(_DoGetMin()); }
int64_t CFloatNodeBase::_GetIntMax() { return SaturatedInt(_DoGetMax()); }

gcstring CFloatNodeBase::ToString(bool verify, bool ignoreCache) { return FormatFloat(GetValue(verify, ignoreCache)); }

void CFloatNodeBase::FromString(const gcstring& text, bool verify)
{
    double value = 0;
    if (!ParseFloatText(text.str(), value))
        throw GenICam::InvalidArgumentException(_Quoted() + ": '" + text.str() + "' is not a number");
    SetValue(value, verify);
}

// ---- Float -----------------------------------------------------------------

CFloatNode::CFloatNode(CNodeMap& map, std::string name) : CFloatNodeBase(map, std::move(name))
{
    m_value.SetIndexable(true);
}

bool CFloatNode::_DoParseProperty(const CXmlElement& p, CBuildContext&)
{
    return m_value.Parse(*this, p) || m_min.Parse(*this, p) || m_max.Parse(*this, p) || m_inc.Parse(*this, p) ||
           _ParsePresentation(p);
}

void CFloatNode::_DoCollectLinks(std::vector<CLinkRef>& links)
{
    m_value.CollectLinks(links, ELinkRole::ReadWrite);
    m_min.CollectLinks(links, ELinkRole::Reading);
    m_max.CollectLinks(links, ELinkRole::Reading);
    m_inc.CollectLinks(links, ELinkRole::Reading);
}

void CFloatNode::_DoFinalize()
{
    if (!m_value.IsDefined())
        _Fail("has no <Value> or <pValue>");
}

EAccessMode CFloatNode::_DoGetBaseAccess() const { return m_value.Access(const_cast<CFloatNode&>(*this)); }
double CFloatNode::_DoGetValue(bool ignoreCache) { return m_value.Get(*this, false, ignoreCache); }
void CFloatNode::_DoSetValue(double value, bool verify) { m_value.Set(*this, value, verify); }

double CFloatNode::_DoGetMin()
{
    if (m_min.IsDefined())
        return m_min.Get(*this, false, false);
    CNodeBase* target = m_value.Target(*this);
    return target ? target->_GetFloatMin() : -DoubleMax;
}

double CFloatNode::_DoGetMax()
{
    if (m_max.IsDefined())
        return m_max.Get(*this, false, false);
    CNodeBase* target = m_value.Target(*this);
    return target ? target->_GetFloatMax() : DoubleMax;
}

// ---- FloatReg --------------------------------------------------------------

bool CFloatRegNode::_DoParseProperty(const CXmlElement& p, CBuildContext& context)
{
    return m_register.Parse(*this, p, context) || _ParsePresentation(p);
}

void CFloatRegNode::_DoFinalize()
{
    m_register.Finalize(*this);
}

double CFloatRegNode::_DoGetValue(bool ignoreCache)
{
    const std::vector<uint8_t>& bytes = m_register.Read(*this, ignoreCache);
    uint64_t raw = 0;
    if (bytes.size() == 4) {
        raw = DecodeUnsigned(bytes.data(), 4, m_register.Endianess());
        uint32_t bits = static_cast<uint32_t>(raw);
        float value;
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

void CFloatRegNode::_DoSetValue(double value, bool)
{
    int64_t length = m_register.Length(*this);
    uint8_t bytes[8];
    if (length == 4) {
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


// ---- SwissKnife ------------------------------------------------------------

bool CSwissKnifeNode::_DoParseProperty(const CXmlElement& p, CBuildContext&)
{
    if (m_variables.Parse(*this, p) || _ParsePresentation(p))
        return true;
    if (p.name != "Formula")
        return false;
    m_formulaText = ReadText(p);
    return true;
}

void CSwissKnifeNode::_DoFinalize() { m_formula = m_variables.Compile(*this, m_formulaText, ""); }

double CSwissKnifeNode::_DoGetValue(bool) { return m_variables.EvaluateFloat(*this, m_formula); }

// ---- Converter -------------------------------------------------------------

bool CConverterNode::_DoParseProperty(const CXmlElement& p, CBuildContext&)
{
    if (m_variables.Parse(*this, p) || _ParsePresentation(p))
        return true;
    if (p.name == "FormulaTo")
        m_toText = ReadText(p);
    else if (p.name == "FormulaFrom")
        m_fromText = ReadText(p);
    else if (p.name == "pValue")
        m_pValue = ReadLink(*this, p);
    else
        return false;
    return true;
}

void CConverterNode::_DoCollectLinks(std::vector<CLinkRef>& links)
{
    m_variables.CollectLinks(links);
    if (m_pValue.IsSet())
        links.push_back({&m_pValue, ELinkRole::ReadWrite, "pValue"});
}

void CConverterNode::_DoFinalize()
{
    if (!m_pValue.node)
        _Fail("has no <pValue>");
    m_formulaTo = m_variables.Compile(*this, m_toText, "FROM");
    m_formulaFrom = m_variables.Compile(*this, m_fromText, "TO");
}

double CConverterNode::__ConvertFrom(double target) { return m_variables.EvaluateFloat(*this, m_formulaFrom, target); }

double CConverterNode::_DoGetValue(bool ignoreCache) { return __ConvertFrom(m_pValue.node->_GetFloat(false, ignoreCache)); }

void CConverterNode::_DoSetValue(double value, bool verify)
{
    m_pValue.node->_SetFloat(m_variables.EvaluateFloat(*this, m_formulaTo, value), verify);
}

double CConverterNode::_DoGetMin()
{
    return std::min(__ConvertFrom(m_pValue.node->_GetFloatMin()), __ConvertFrom(m_pValue.node->_GetFloatMax()));
}

double CConverterNode::_DoGetMax()
{
    return std::max(__ConvertFrom(m_pValue.node->_GetFloatMin()), __ConvertFrom(m_pValue.node->_GetFloatMax()));
}

} // namespace GenApi
