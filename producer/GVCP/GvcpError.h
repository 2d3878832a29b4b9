// The one way this library raises and recognises its errors. The producer keeps the default
// (CTLException); a program with an exception class of its own installs its seam once, before
// the first object of this library is made.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "Errors/TLException.h"

namespace GenICam {
namespace Client {

struct GVCP_ERROR_SEAM {
    // Throws the program's exception; must not return.
    void (*raise)(const std::string& function, int line, int32_t code, const std::string& message);
    // The code of an exception that raise threw; false for any other exception.
    bool (*codeOf)(const std::exception& error, int32_t& code);
};

void SetGvcpErrorSeam(const GVCP_ERROR_SEAM& seam);
// Back to the producer's CTLException.
void ResetGvcpErrorSeam();

[[noreturn]] void RaiseGvcpError(const std::string& function, int line, int32_t code, const std::string& message);
bool GvcpErrorCode(const std::exception& error, int32_t& code);

}  // namespace Client
}  // namespace GenICam

#define GVCP_THROW(code, ...)                                                                \
    ::GenICam::Client::RaiseGvcpError(ZV_FUNCTION_NAME, __LINE__, static_cast<int32_t>(code), \
                                      ::GenICam::Client::FormatString(__VA_ARGS__))
