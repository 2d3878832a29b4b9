/*
 * Builds the text of a failure, "{code}{function:line[n]}{category:message}", and delivers it in
 * one of two ways. A CTLException carries it to a catch block; RecordExpectedFailure writes it
 * straight into the thread's CTLIError and leaves the code in a thread-local, where
 * TakeExpectedFailure collects it. Both take the category from the current ErrorPolicy.
 */
#include "TLException.h"

#include <cstdio>
#include <cstring>

#include "ErrorPolicy.h"
#include "TLIError.h"

namespace GenICam {
namespace Client {

// The first range compares the whole code, but kind looks at bits 12 to 15 alone, so 0x1A000
// passes as well. Small negative codes such as -1001 mask to 0xF000 and are rejected.
bool IsDeviceStatusCode(int32_t code) {
    const int32_t kind = code & 0xF000;
    return (code >= 0x8001 && code <= 0x8FFF) || kind == 0xA000 || kind == 0xC000;
}

// The message goes in as an argument, not as part of the format, so percent signs in it are kept
// as they are.
CTLException::CTLException(const std::string& function, int line, int32_t code, const std::string& message)
    : m_code(code),
      m_text(FormatString("{%d}{%s:line[%d]}{%s:%s}", code, function, line,
                          ErrorPolicy().category(code), message)) {}

CTLException::~CTLException() = default;

const char* CTLException::what() const noexcept { return m_text.c_str(); }

int32_t CTLException::code() const noexcept { return m_code; }

namespace {

// 0 means nothing is pending; a second failure before the take replaces the first.
thread_local int32_t t_expectedFailure = 0;

// Where the qualified name lies in a __PRETTY_FUNCTION__ text: [begin, end).
void FindQualifiedName(const char* prettyFunction, const char** qualifiedBegin, const char** qualifiedEnd) {
    // "virtual void GenICam::Client::CTL::Open(int)" -> "GenICam::Client::CTL::Open"
    const char* end = std::strchr(prettyFunction, '(');
    *qualifiedBegin = prettyFunction;
    *qualifiedEnd = end != nullptr ? end : prettyFunction + std::strlen(prettyFunction);
    if (end == nullptr) return;
    // Walks back from the parenthesis to the space behind the return type. Going backwards, '>'
    // opens a template list and '<' closes it, so the space in "Map<int, char>::Get" doesn't end
    // the name.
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
    *qualifiedBegin = begin;
}

}  // namespace

std::string QualifiedFunctionName(const char* prettyFunction) {
    const char* begin = nullptr;
    const char* end = nullptr;
    FindQualifiedName(prettyFunction, &begin, &end);
    return std::string(begin, end);
}

void RecordExpectedFailure(const char* prettyFunction, int line, int32_t code, const char* message) noexcept {
    const char* begin = nullptr;
    const char* end = nullptr;
    FindQualifiedName(prettyFunction, &begin, &end);
    char text[1024];
    // The name is a slice of the signature without its own terminator, so its length is passed
    // through %.*s.
    std::snprintf(text, sizeof(text), "{%d}{%.*s:line[%d]}{%s:%s}", code, static_cast<int>(end - begin), begin, line,
                  ErrorPolicy().category(code), message);
    CTLIError::GetInstance().Set(code, text);
    t_expectedFailure = code;
}

// Reading resets the code, so one failure is reported once.
int32_t TakeExpectedFailure() noexcept {
    const int32_t code = t_expectedFailure;
    t_expectedFailure = 0;
    return code;
}

}  // namespace Client
}  // namespace GenICam
