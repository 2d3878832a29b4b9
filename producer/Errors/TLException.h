// The producer's one exception class, its text formatter and the per-thread last error.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "FormatString.h"

namespace GenICam {
namespace Client {

// True for USB3 Vision status codes a camera answers with (0x8001..0x8FFF, or 0xAxxx / 0xCxxx).
bool IsDeviceStatusCode(int32_t code);

class CTLException : public std::exception {
public:
    CTLException(const std::string& function, int line, int32_t code, const std::string& message);
    ~CTLException() override;
    CTLException(const CTLException&) = default;
    CTLException& operator=(const CTLException&) = default;

    const char* what() const noexcept override;
    virtual int32_t code() const noexcept;

private:
    int32_t m_code;
    std::string m_text;
};

// "GenICam::Client::CTL::OpenInterface" out of a __PRETTY_FUNCTION__ text.
std::string QualifiedFunctionName(const char* prettyFunction);

// A failure its callers meet in their normal rhythm (an event wait's time-out): stored as the
// calling thread's last error with the text a CTLException would carry, but without an exception
// and, once the thread's record has held such a text, without allocating. The export that runs
// the call returns the code (ExportFrame's Guard); the failing function returns at once.
void RecordExpectedFailure(const char* prettyFunction, int line, int32_t code, const char* message) noexcept;
// The code of the failure recorded since the last call on this thread, or 0; clears it.
int32_t TakeExpectedFailure() noexcept;
#define ZV_EXPECTED_FAILURE(code, message) \
    ::GenICam::Client::RecordExpectedFailure(__PRETTY_FUNCTION__, __LINE__, static_cast<int32_t>(code), message)

// A function's name kept as its raw signature and qualified only when a failure names it, so that
// calls made for every frame build no text when they succeed.
class CFunctionName {
public:
    explicit constexpr CFunctionName(const char* prettyFunction) : m_prettyFunction(prettyFunction) {}
    std::string Qualified() const { return QualifiedFunctionName(m_prettyFunction); }

private:
    const char* m_prettyFunction;
};

}  // namespace Client
}  // namespace GenICam

#define ZV_FUNCTION_NAME ::GenICam::Client::QualifiedFunctionName(__PRETTY_FUNCTION__)
#define ZV_LAZY_FUNCTION_NAME ::GenICam::Client::CFunctionName(__PRETTY_FUNCTION__)

// Throws a CTLException naming the enclosing function and line; the message is a FormatString format.
#define THROW_TL_EXCEPTION(code, ...)                                                           \
    throw ::GenICam::Client::CTLException(ZV_FUNCTION_NAME, __LINE__, static_cast<int32_t>(code), \
                                          ::GenICam::Client::FormatString(__VA_ARGS__))
