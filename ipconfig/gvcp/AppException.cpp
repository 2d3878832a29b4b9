/*
 * Formats error texts and builds an exception's description once, in its constructor.
 */
#include "AppException.h"

#include <cstdarg>
#include <cstdio>

namespace GenICam {
namespace Client {

std::string FormatString(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // The result is the full length wanted: 2000 still leaves 1023 characters and the end mark in
    // the buffer. Only a negative value means failure.
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(text);
}

CAppException::CAppException(const char* method, int line, int32_t code, const std::string& message)
    : m_code(code), m_description(FormatString("{%d}{%s:line[%d]}{%s}", code, method, line, message.c_str())) {}

}  // namespace Client
}  // namespace GenICam
