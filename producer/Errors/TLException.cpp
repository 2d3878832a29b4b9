#include "TLException.h"

#include <cstring>

#include "ErrorPolicy.h"

namespace GenICam {
namespace Client {

bool IsDeviceStatusCode(int32_t code) {
    const int32_t kind = code & 0xF000;
    return (code >= 0x8001 && code <= 0x8FFF) || kind == 0xA000 || kind == 0xC000;
}

CTLException::CTLException(const std::string& function, int line, int32_t code, const std::string& message)
    : m_code(code),
      m_text(FormatString("{%d}{%s:line[%d]}{%s:%s}", code, function, line,
                          ErrorPolicy().category(code), message)) {}

CTLException::~CTLException() = default;

const char* CTLException::what() const noexcept { return m_text.c_str(); }

int32_t CTLException::code() const noexcept { return m_code; }

std::string QualifiedFunctionName(const char* prettyFunction) {
    // "virtual void GenICam::Client::CTL::Open(int)" -> "GenICam::Client::CTL::Open"
    const char* end = std::strchr(prettyFunction, '(');
    if (end == nullptr) return prettyFunction;
    const char* begin = end;
    int templateDepth = 0;
    while (begin > prettyFunction) {
        const char c = begin[-1];
        if (c == '>') ++templateDepth;
        if (c == '<') --templateDepth;
        if (c == ' ' && templateDepth == 0) break;
        --begin;
    }
    while (*begin == '*' || *begin == '&') ++begin;
    return std::string(begin, end);
}

}  // namespace Client
}  // namespace GenICam
