// The tool's error: a code and the description "{code}{method:line[n]}{message}".
#pragma once

#include <gentl/GenTL.h>

#include <cstdint>
#include <exception>
#include <string>

namespace GenICam {
namespace Client {

// printf-style into at most 1023 characters; longer output is cut.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

class CAppException : public std::exception {
public:
    CAppException(const char* method, int line, int32_t code, const std::string& message);
    virtual ~CAppException() = default;
    virtual const std::string& GetDescription() const { return m_description; }
    virtual int32_t GetCode() const { return m_code; }

private:
    int32_t m_code;
    std::string m_description;
};

// The tool's messages use the full-width punctuation of GB2312: "！" is A3 A1.
#define ZV_GB_EXCLAMATION "\xA3\xA1"

#define ZV_THROW_IN(method, code, ...) throw ::GenICam::Client::CAppException((method), __LINE__, (code), ::GenICam::Client::FormatString(__VA_ARGS__))

}  // namespace Client
}  // namespace GenICam
