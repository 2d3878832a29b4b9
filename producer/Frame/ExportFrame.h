// The one shape of every exported GenTL function: initialisation check, handle check, one call,
// and every exception turned into a return code plus the calling thread's last error.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

#include "Errors/TLException.h"
#include "Errors/TLIError.h"
#include "Module/CommonBase.h"
#include "Module/Helper.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {
namespace Frame {

// Process-wide library state; GCInitLib/GCCloseLib must not race other calls (GenTL rule).
bool IsInitialized();
void SetInitialized(bool initialized);

// "GenICam::Client::<export>", the name error texts give an export.
std::string ExportName(const char* function);

[[noreturn]] void Fail(const char* function, int line, GC_ERROR code, const char* message);

// Stores the failure as the calling thread's last error and gives its code; never throws.
GC_ERROR Record(const CTLException& error) noexcept;
GC_ERROR RecordForeign(const char* function, int line, const char* message) noexcept;

// Runs the body and converts whatever it throws.
template <typename Body>
GC_ERROR Guard(const char* function, Body&& body) noexcept {
    try {
        body();
        return GC_ERR_SUCCESS;
    } catch (const CTLException& error) {
        return Record(error);
    } catch (const std::exception& error) {
        return RecordForeign(function, __LINE__, error.what());
    } catch (...) {
        return RecordForeign(function, __LINE__, "Unexpected Error");
    }
}

// Not initialised: -1002, not recorded.
template <typename Body>
GC_ERROR Call(const char* function, Body&& body) noexcept {
    if (!IsInitialized()) return GC_ERR_NOT_INITIALIZED;
    return Guard(function, std::forward<Body>(body));
}

// A call on a module of class T (the TL/IF/Dev/DS exports).
template <typename T, typename Body>
GC_ERROR ModuleCall(const char* function, const void* handle, Body&& body) noexcept {
    return Call(function, [&] { body(TypeCast<T>(handle)); });
}

// A call on any module's port or event-source face.
template <typename Body>
GC_ERROR PortCall(const char* function, const void* handle, Body&& body) noexcept {
    return Call(function, [&] {
        ICommonBase* module = ICommonBase::FromHandle(handle);
        if (module == nullptr) Fail(function, __LINE__, GC_ERR_INVALID_HANDLE, "Invilid Port Handle");
        body(*module);
    });
}

// The stacked port calls zero the caller's count on every refusal of the frame, and record
// the uninitialised state too.
template <typename Body>
GC_ERROR StackedPortCall(const char* function, const void* handle, size_t* piNumEntries, Body&& body) noexcept {
    return Guard(function, [&] {
        if (!IsInitialized()) {
            if (piNumEntries != nullptr) *piNumEntries = 0;
            Fail(function, __LINE__, GC_ERR_NOT_INITIALIZED, "Please call GCInitLib first");
        }
        ICommonBase* module = ICommonBase::FromHandle(handle);
        if (module == nullptr) {
            if (piNumEntries != nullptr) *piNumEntries = 0;
            Fail(function, __LINE__, GC_ERR_INVALID_HANDLE, "Invilid Port Handle");
        }
        body(*module);
    });
}

// A function whose module is not part of this build yet.
GC_ERROR NotImplemented(const char* function) noexcept;

}  // namespace Frame
}  // namespace Client
}  // namespace GenICam
