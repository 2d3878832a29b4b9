#include "URLParser.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>

#include "Errors/TLException.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

namespace {

constexpr char kStartFlag[] = "_V";
constexpr char kEndFlag[] = ".zip";
constexpr size_t kMaxFieldLength = 63;

// The leading decimal digits of a field; saturates instead of overflowing on a hostile name.
int32_t LeadingNumber(const std::string& field) {
    int64_t value = 0;
    for (const char c : field) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

}  // namespace

CURLParser::CURLParser(const char* text, size_t length) {
    // The text ends at an embedded zero.
    const std::string url(text, std::find(text, text + length, '\0'));
    const size_t start = url.find(kStartFlag);
    if (start == std::string::npos)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Can not find the start flag '%s' from the remote URL.", kStartFlag);
    const size_t end = url.find(kEndFlag);
    if (end == std::string::npos)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Can not find the end flag '%s' from the remote URL.", kEndFlag);
    const size_t first = start + 2;
    // Up to and including the point of ".zip"; empty when ".zip" comes before the version.
    const std::string version = end + 1 > first ? url.substr(first, end + 1 - first) : std::string();
    int32_t* const numbers[] = {&m_major, &m_minor, &m_subMinor};
    size_t position = 0;
    for (int32_t* number : numbers) {
        if (position >= version.size()) break;
        const size_t point = version.find('.', position);
        const size_t fieldEnd = point == std::string::npos ? version.size() : point;
        *number = LeadingNumber(version.substr(position, std::min(fieldEnd - position, kMaxFieldLength)));
        position = fieldEnd + 1;
    }
}

}  // namespace Client
}  // namespace GenICam
