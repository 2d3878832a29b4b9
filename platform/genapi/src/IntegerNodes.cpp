/*
 * Implements the integer nodes: range and increment checks, rounding of floats, text conversion,
 * and access to integers held in a register or in a bit field of one. The base class does the
 * checks and conversions and asks the node type for its limits and increment through _DoGetMin,
 * _DoGetMax and _DoGetInc. Register nodes work out their bit positions anew from the register
 * length before a read, a write or a limit query, so m_lowBit and m_highBit are valid only after
 * __ResolveBits. A field write reads the register, merges the new bits and writes the whole
 * register back.
 */
#include "IntegerNodes.h"

#include "NodeMap.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace GenApi {

namespace {

constexpr int64_t Int64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t Int64Max = std::numeric_limits<int64_t>::max();

} // namespace

// ---- common rules --------------------------------------------------------

bool CIntegerNodeBase::_ParsePresentation(const CXmlElement& p)
{
    if (p.name == "Representation")
        m_representation = ReadRepresentation(*this, p);
    else if (p.name == "Unit")
        m_unit = _Keep(ReadText(p));
    else
        return false;
    return true;
}

void CIntegerNodeBase::_DoCheckRange(int64_t value)
{
    // The limits are tested before the increment because the grid is counted from the minimum, and
    // the unsigned distance below makes sense only for a value at or above it.
    int64_t minimum = _DoGetMin();
    int64_t maximum = _DoGetMax();
    if (value < minimum)
        throw GenICam::OutOfRangeException(_Quoted() + ": value " + std::to_string(value) + " is below the minimum " +
                                           std::to_string(minimum));
    if (value > maximum)
        throw GenICam::OutOfRangeException(_Quoted() + ": value " + std::to_string(value) + " is above the maximum " +
                                           std::to_string(maximum));
    int64_t increment = _DoGetInc();
    // The distance is taken unsigned because it can exceed int64_t, as from Int64Min to Int64Max.
    // With minimum 1 and increment 4, 9 passes (8 % 4 is 0) and 8 is refused (7 % 4 is 3).
    if (increment > 1 && (static_cast<uint64_t>(value) - static_cast<uint64_t>(minimum)) % static_cast<uint64_t>(increment) != 0)
        throw GenICam::OutOfRangeException(_Quoted() + ": value " + std::to_string(value) +
                                           " is not a multiple of the increment " + std::to_string(increment) +
                                           " from " + std::to_string(minimum));
}

// A float written here, through a converter or a Float, is rounded to the
// nearest integer and then goes to the nearest grid point, a tie going
// down: 8.1 lands on 9 of 1, 5, 9, and 3 on 1.
void CIntegerNodeBase::_SetFloat(double value, bool verify)
{
    _CheckWritable();
    _SetChecked(__OntoGrid(_FloatToInt(value)), verify);
}

// A value out of range stays to be refused.
int64_t CIntegerNodeBase::__OntoGrid(int64_t value)
{
    int64_t increment = _DoGetInc();
    // With an increment of 1 there is no grid to snap to, so the limits need not be read.
    if (increment <= 1)
        return value;
    int64_t minimum = _DoGetMin();
    // With limits 1 and 9, a 12 comes back as 12 and is not pulled down to 9.
    if (value < minimum || value > _DoGetMax())
        return value;
    return NearestGridPoint(value, minimum, increment, _DoGetMax());
}

int64_t CIntegerNodeBase::GetInc()
{
    // The lock is held for the whole query, as the increment may come from another node.
    CNodeMap::CLock lock(m_map);
    return _DoGetInc();
}

gcstring CIntegerNodeBase::ToString(bool verify, bool ignoreCache)
{
    int64_t value = GetValue(verify, ignoreCache);
    switch (m_representation) {
    case HexNumber: {
        // The prefix, at most 16 digits and the terminator take 19 bytes. A negative value prints
        // as its two's complement, so -1 gives 0xffffffffffffffff.
        char text[24];
        std::snprintf(text, sizeof text, "0x%" PRIx64, static_cast<uint64_t>(value));
        return text;
    }
    case IPV4Address:
    case MACAddress: return FormatAddress(m_representation, value);
    case Boolean: return value != 0 ? "true" : "false";
    default: return std::to_string(value);
    }
}

// The form ToString gives, or any integer form; a boolean only as the words,
// so that settings files read the same in other GenApis.
void CIntegerNodeBase::FromString(const gcstring& text, bool verify)
{
    int64_t value = 0;
    if (m_representation == Boolean) {
        if (text.str() != "true" && text.str() != "false")
            throw GenICam::InvalidArgumentException(_Quoted() + ": '" + text.str() + "' is neither true nor false");
        SetValue(text.str() == "true" ? 1 : 0, verify);
        return;
    }
    // The plain integer form is tried only when the address form does not match, and SetValue is
    // reached only if one of them did.
    if (!ParseAddressText(m_representation, text.str(), value) && !ParseIntText(text.str(), value))
        throw GenICam::InvalidArgumentException(_Quoted() + ": '" + text.str() + "' is not an integer");
    SetValue(value, verify);
}

// ---- Integer -------------------------------------------------------------

int64_t CIntegerNode::_DoGetInc()
{
    // The node's own increment wins over its target's, and with neither the step is 1. A zero or
    // negative one of its own fails here, since the checks above would otherwise take it for no
    // grid at all.
    if (_HasOwnInc()) {
        int64_t increment = _GetOwnInc();
        if (increment <= 0)
            _Fail("increment " + std::to_string(increment) + " is not positive");
        return increment;
    }
    CNodeBase* target = _Target();
    return target ? target->_GetIntInc() : 1;
}

// ---- IntReg / MaskedIntReg -------------------------------------------------

CIntRegNode::CIntRegNode(CNodeMap& map, std::string_view name, bool masked)
    : CRegisterBacked(map, name), m_masked(masked)
{
}

// LSB, MSB and Bit are accepted only by a masked node; a plain one returns false for them. Bit
// sets both ends and so describes a field one bit wide.
bool CIntRegNode::_DoParseProperty(const CXmlElement& p, CBuildContext& context)
{
    if (CRegisterBacked::_DoParseProperty(p, context) || _ParsePresentation(p))
        return true;
    if (p.name == "Sign")
        m_sign = static_cast<ESign>(ReadKeyword(*this, p, {"Signed", "Unsigned"}));
    else if (m_masked && p.name == "LSB")
        m_lsb = ReadInt(*this, p);
    else if (m_masked && p.name == "MSB")
        m_msb = ReadInt(*this, p);
    else if (m_masked && p.name == "Bit")
        m_lsb = m_msb = ReadInt(*this, p);
    else
        return false;
    return true;
}

void CIntRegNode::_DoFinalize()
{
    CRegisterBacked::_DoFinalize();
    // Past this check both ends are non-negative, so __ResolveBits only has to compare them with
    // the top bit.
    if (m_masked && (m_lsb < 0 || m_msb < 0))
        _Fail("has no <LSB>/<MSB> or <Bit>");
    m_map.AddRegisterNode(this);
}

// Bit numbers count from the least significant bit in little-endian
// registers and from the most significant bit in big-endian ones.
void CIntRegNode::__ResolveBits(size_t length)
{
    // A negative length that a caller casts to size_t becomes huge and is refused here as well.
    if (length == 0 || length > 8)
        _Fail("length " + std::to_string(length) + " does not hold an integer");
    unsigned top = static_cast<unsigned>(length * 8 - 1);
    if (!m_masked) {
        m_lowBit = 0;
        m_highBit = top;
        return;
    }
    if (m_lsb > top || m_msb > top)
        _Fail("bit field " + std::to_string(m_lsb) + ".." + std::to_string(m_msb) + " lies outside the register");
    // In a 2-byte big-endian register top is 15, so LSB 15 and MSB 8 become bits 0 and 7. Taking
    // the minimum and maximum lets the two ends come in either order.
    int64_t lsb = m_register.Endianess() == BigEndian ? top - m_lsb : m_lsb;
    int64_t msb = m_register.Endianess() == BigEndian ? top - m_msb : m_msb;
    m_lowBit = static_cast<unsigned>(std::min(lsb, msb));
    m_highBit = static_cast<unsigned>(std::max(lsb, msb));
}

int64_t CIntRegNode::_DoGetValue(bool ignoreCache)
{
    const std::vector<uint8_t>& bytes = m_register.Read(*this, ignoreCache);
    __ResolveBits(bytes.size());
    uint64_t raw = DecodeUnsigned(bytes.data(), bytes.size(), m_register.Endianess());
    unsigned width = __Width();
    // Width 64 is handled apart because shifting a 64-bit value by 64 is undefined. Bits 4 to 7 of
    // 0xA5 have width 4 and give 0xA.
    uint64_t field = width == 64 ? raw : (raw >> m_lowBit) & ((uint64_t{1} << width) - 1);
    // Sign extension: 0xA in 4 bits has its top bit set, so ones fill bit 4 and up and the result
    // is -6.
    if (m_sign == Signed && width < 64 && (field >> (width - 1)) & 1)
        field |= ~uint64_t{0} << width;
    return static_cast<int64_t>(field);
}

void CIntRegNode::_DoSetValue(int64_t value, bool)
{
    int64_t length = m_register.Length(*this);
    // Runs before the buffer is allocated, so the length is known to be 1 to 8 by then.
    __ResolveBits(static_cast<size_t>(length));
    std::vector<uint8_t> bytes(static_cast<size_t>(length), 0);
    uint64_t raw = static_cast<uint64_t>(value);
    unsigned width = __Width();
    if (width < 64) {
        // Only the field changes; the rest of the register keeps what the device holds.
        std::vector<uint8_t> current = m_register.Read(*this, false);
        // Writing 3 to bits 4 to 7 of 0xA5 gives mask 0xF0, keeps 0x05 and adds 0x30, making 0x35.
        // The mask also cuts off bits of the value that do not fit the field.
        uint64_t mask = ((uint64_t{1} << width) - 1) << m_lowBit;
        raw = (DecodeUnsigned(current.data(), current.size(), m_register.Endianess()) & ~mask) |
              ((raw << m_lowBit) & mask);
    }
    EncodeUnsigned(raw, bytes.data(), bytes.size(), m_register.Endianess());
    m_register.Write(*this, bytes.data(), length);
}

int64_t CIntRegNode::_DoGetMin()
{
    // Resolved even for an unsigned field, whose minimum is fixed, so an unusable length or bit
    // field fails here too. A signed field of 8 bits gives -128; width 64 is separate because 2 to
    // the power 63 does not fit int64_t.
    __ResolveBits(static_cast<size_t>(m_register.Length(*this)));
    unsigned width = __Width();
    if (m_sign == Unsigned)
        return 0;
    return width == 64 ? Int64Min : -(int64_t{1} << (width - 1));
}

// Eight bits give 255 unsigned and 127 signed. An unsigned field of 63 bits reaches exactly
// Int64Max, and one of 64 bits is capped there because the limit is returned as int64_t.
int64_t CIntRegNode::_DoGetMax()
{
    __ResolveBits(static_cast<size_t>(m_register.Length(*this)));
    unsigned width = __Width();
    if (m_sign == Unsigned)
        return width >= 63 ? Int64Max : static_cast<int64_t>((uint64_t{1} << width) - 1);
    return width == 64 ? Int64Max : (int64_t{1} << (width - 1)) - 1;
}

} // namespace GenApi
