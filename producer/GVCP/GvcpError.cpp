/*
 * Routes raising and recognising errors through a replaceable pair of functions. An atomic pointer
 * selects either the constant default pair or the installed copy, and both operations go through
 * it, so the thrown type and its recogniser change together.
 */
#include "GvcpError.h"

#include <atomic>

namespace GenICam {
namespace Client {

namespace {

[[noreturn]] void RaiseTLException(const std::string& function, int line, int32_t code,
                                   const std::string& message) {
    throw CTLException(function, line, code, message);
}

// Leaves the code untouched when the exception is of another type.
bool TLExceptionCode(const std::exception& error, int32_t& code) {
    const auto* exception = dynamic_cast<const CTLException*>(&error);
    if (exception == nullptr) return false;
    code = exception->code();
    return true;
}

constexpr GVCP_ERROR_SEAM kDefaultSeam = {RaiseTLException, TLExceptionCode};
// Constant-initialised, so the default is in place before any dynamic initialiser runs.
std::atomic<const GVCP_ERROR_SEAM*> g_seam{&kDefaultSeam};
GVCP_ERROR_SEAM g_installed;

}  // namespace

void SetGvcpErrorSeam(const GVCP_ERROR_SEAM& seam) {
    // The seam is copied, so the caller's structure may be temporary; the copy is filled before
    // the pointer is switched to it.
    g_installed = seam;
    g_seam.store(&g_installed);
}

void ResetGvcpErrorSeam() { g_seam.store(&kDefaultSeam); }

void RaiseGvcpError(const std::string& function, int line, int32_t code, const std::string& message) {
    g_seam.load()->raise(function, line, code, message);
    // A seam that returns would let the caller run on after a failure.
    RaiseTLException(function, line, code, message);
}

bool GvcpErrorCode(const std::exception& error, int32_t& code) { return g_seam.load()->codeOf(error, code); }

}  // namespace Client
}  // namespace GenICam
