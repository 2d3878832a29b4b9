/*
 * Holds the library's initialised flag and the steps that turn a failure into a return code. Fail
 * throws, the Guard around the export's body catches, and Record stores code and text as the
 * calling thread's last error.
 */
#include "ExportFrame.h"

#include <atomic>

namespace GenICam {
namespace Client {
namespace Frame {

namespace {
// Atomic: a GCCloseLib that ends another thread's wait races that thread's next check.
std::atomic<bool> g_initialized{false};
}  // namespace

bool IsInitialized() { return g_initialized; }

void SetInitialized(bool initialized) { g_initialized = initialized; }

std::string ExportName(const char* function) { return std::string("GenICam::Client::") + function; }

void Fail(const char* function, int line, GC_ERROR code, const char* message) {
    throw CTLException(ExportName(function), line, code, message);
}

GC_ERROR Record(const CTLException& error) noexcept {
    CTLIError::GetInstance().Set(error.code(), error.what());
    return error.code();
}

GC_ERROR RecordForeign(const char* function, int line, const char* message) noexcept {
    // Building the text or the exception can itself throw, for instance when memory runs out.
    // Leaving a noexcept function that way would end the process, so the bare code is returned.
    try {
        return Record(CTLException(ExportName(function), line, GC_ERR_ERROR, message));
    } catch (...) {
        return GC_ERR_ERROR;
    }
}

GC_ERROR NotImplemented(const char* function) noexcept {
    return Call(function, [&] { Fail(function, __LINE__, GC_ERR_NOT_IMPLEMENTED, "Not implemented"); });
}

}  // namespace Frame
}  // namespace Client
}  // namespace GenICam
