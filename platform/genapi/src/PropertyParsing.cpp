/*
 * Turns the text of XML elements and attributes into integers, floats, links, keywords and
 * addresses, and formats some of them back. The Parse functions return false on bad text, while
 * the Read functions wrap them and fail through the node, naming the element. Surrounding white
 * space is trimmed first, and the rest has to be consumed completely, so "12 mm" is not a number.
 */
#include "PropertyParsing.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace GenApi {

namespace {

std::string Trim(std::string_view text)
{
    size_t begin = 0, end = text.size();
    // The cast to unsigned char is required: isspace is undefined for negative values, which a
    // plain char can hold for non-ASCII text.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// The low bytes of the value, most significant first, joined by the separator.
std::string FormatBytes(int64_t value, int count, const char* format, char separator)
{
    std::string text;
    // Starts at the top byte: with count 4, 0xC0A84D02 is shifted by 24, 16, 8 and 0, giving 192,
    // 168, 77 and 2. Bits above the counted bytes are left out.
    for (int shift = (count - 1) * 8; shift >= 0; shift -= 8) {
        char part[8];
        std::snprintf(part, sizeof part, format, static_cast<unsigned>((static_cast<uint64_t>(value) >> shift) & 0xFF));
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

// "192.168.77.2" or "00:11:22:33:44:55": count parts of one to digits digits in the base.
bool ParseBytes(const std::string& raw, int count, int base, size_t digits, char separator, int64_t& value)
{
    std::string text = Trim(raw);
    uint64_t bytes = 0;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int part = 0; part < count; ++part) {
        // The separator is required between parts only, and the end is tested before the character
        // is read.
        if (part > 0 && (at == end || *at++ != separator))
            return false;
        unsigned byte = 0;
        auto result = std::from_chars(at, end, byte, base);
        // The length test refuses padded parts such as "0192", and the range test refuses "256",
        // which has an allowed number of digits. A sign fails too, as from_chars takes none for an
        // unsigned type.
        if (result.ec != std::errc() || result.ptr == at || static_cast<size_t>(result.ptr - at) > digits || byte > 0xFF)
            return false;
        at = result.ptr;
        bytes = (bytes << 8) | byte;
    }
    if (at != end)
        return false;
    // Written only on success, so a failed parse leaves the caller's value alone.
    value = static_cast<int64_t>(bytes);
    return true;
}

[[noreturn]] void FailProperty(const CNodeBase& node, const CXmlElement& property, const std::string& problem)
{
    node._Fail("<" + std::string(property.name) + "> " + problem);
}

} // namespace

// Accepts an optional sign, then decimal digits or 0x and hexadecimal ones. The magnitude is read
// unsigned and the sign applied last, so the most negative value can be read as well.
bool ParseIntText(const std::string& raw, int64_t& value)
{
    std::string text = Trim(raw);
    bool negative = !text.empty() && text[0] == '-';
    size_t start = (negative || (!text.empty() && text[0] == '+')) ? 1 : 0;
    int base = 10;
    // Needs at least one character after the prefix. A bare "0x" stays decimal and fails below,
    // where the scan stops at the x.
    if (text.size() > start + 2 && text[start] == '0' && (text[start + 1] == 'x' || text[start + 1] == 'X')) {
        base = 16;
        start += 2;
    }
    uint64_t magnitude = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto result = std::from_chars(first, last, magnitude, base);
    if (first == last || result.ec != std::errc() || result.ptr != last)
        return false;
    // Hexadecimal constants may use all 64 bits; decimal ones must fit.
    if (base == 10 && magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0))
        return false;
    // The subtraction is done unsigned, where wrapping is defined; negating the signed minimum
    // would overflow.
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool ParseFloatText(const std::string& raw, double& value)
{
    std::string text = Trim(raw);
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars does not accept a leading plus, so it is stepped over here.
    if (first != last && *first == '+')
        ++first;
    int64_t asInt = 0;
    // Hexadecimal text goes through the integer parser, so "0x10" gives 16.0. The default format
    // of from_chars would stop at the x.
    if (text.find_first_of("xX") != std::string::npos && ParseIntText(text, asInt)) {
        value = static_cast<double>(asInt);
        return true;
    }
    auto result = std::from_chars(first, last, value);
    return first != last && result.ec == std::errc() && result.ptr == last;
}

// Other representations are not addresses: no text parses as one.
bool ParseAddressText(ERepresentation representation, const std::string& text, int64_t& value)
{
    if (representation == IPV4Address)
        return ParseBytes(text, 4, 10, 3, '.', value);
    if (representation == MACAddress)
        return ParseBytes(text, 6, 16, 2, ':', value);
    return false;
}

std::string FormatAddress(ERepresentation representation, int64_t value)
{
    if (representation == IPV4Address)
        return FormatBytes(value, 4, "%u", '.');
    if (representation == MACAddress)
        return FormatBytes(value, 6, "%02x", ':');
    return "";
}

// Gives the shortest text that reads back as the same double, such as "0.1", independent of the
// locale. That always fits the buffer, so the result's error code is not looked at.
std::string FormatFloat(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

int64_t ReadInt(const CNodeBase& node, const CXmlElement& property)
{
    int64_t value = 0;
    if (!ParseIntText(std::string(property.text), value))
        FailProperty(node, property, "value '" + std::string(property.text) + "' is not an integer");
    return value;
}

double ReadFloat(const CNodeBase& node, const CXmlElement& property)
{
    double value = 0;
    if (!ParseFloatText(std::string(property.text), value))
        FailProperty(node, property, "value '" + std::string(property.text) + "' is not a number");
    return value;
}

std::string ReadText(const CXmlElement& property) { return Trim(property.text); }

CNodeLink ReadLink(const CNodeBase& node, const CXmlElement& property)
{
    CNodeLink link;
    // Only the name is filled in; the node pointer is set when links are resolved. _Keep is needed
    // because link.name would otherwise refer to the trimmed temporary.
    link.name = node._Keep(Trim(property.text));
    if (link.name.empty())
        FailProperty(node, property, "names no node");
    return link;
}

int64_t ReadIntAttribute(const CNodeBase& node, const CXmlElement& property, const char* attribute)
{
    const std::string_view* text = property.FindAttribute(attribute);
    int64_t value = 0;
    // A missing attribute is an error here, so a caller with an optional one has to look for it
    // first.
    if (!text)
        FailProperty(node, property, std::string("lacks the attribute ") + attribute);
    if (!ParseIntText(std::string(*text), value))
        FailProperty(node, property, std::string("attribute ") + attribute + " '" + std::string(*text) + "' is not an integer");
    return value;
}

// Matching is case-sensitive. Callers cast the index to an enumeration, so the order of the words
// is part of the contract.
int ReadKeyword(const CNodeBase& node, const CXmlElement& property, const std::vector<const char*>& words)
{
    std::string text = Trim(property.text);
    for (size_t i = 0; i < words.size(); ++i)
        if (text == words[i])
            return static_cast<int>(i);
    FailProperty(node, property, "value '" + text + "' is not allowed");
}

// Returns false for other elements so that the caller can go on to try them; a wrong word in one
// of these two still fails.
bool SkipConverterHint(const CNodeBase& node, const CXmlElement& p)
{
    if (p.name == "Slope")
        ReadKeyword(node, p, {"Increasing", "Decreasing", "Varying", "Automatic"});
    else if (p.name == "IsLinear")
        ReadKeyword(node, p, {"No", "Yes"});
    else
        return false;
    return true;
}

ERepresentation ReadRepresentation(const CNodeBase& node, const CXmlElement& property)
{
    // The words must stand in the order of ERepresentation's enumerators, or a text would select
    // the wrong one.
    return static_cast<ERepresentation>(ReadKeyword(
        node, property,
        {"Linear", "Logarithmic", "Boolean", "PureNumber", "HexNumber", "IPV4Address", "MACAddress"}));
}

EAccessMode ReadAccessMode(const CNodeBase& node, const CXmlElement& property)
{
    // The same rule holds for EAccessMode: "RO" is at index 3 and has to be the enumerator with
    // that value.
    return static_cast<EAccessMode>(ReadKeyword(node, property, {"NI", "NA", "WO", "RO", "RW"}));
}

} // namespace GenApi
