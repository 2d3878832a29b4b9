// The one shape of every exported GenTL function: initialisation check, handle check, one call,
// and every exception turned into a return code plus the calling thread's last error. The handle
// check pins the object (and its owners) for the whole call, so a close on another thread waits
// for the call instead of destroying the object under it.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

#include "Errors/ErrorPolicy.h"
#include "Errors/TLException.h"
#include "Errors/TLIError.h"
#include "Event/EventObj.h"
#include "Module/CommonBase.h"
#include "Module/Helper.h"
#include "Module/ObjectRegistry.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {
namespace Frame {

// Process-wide library state; GCInitLib/GCCloseLib must not race each other (GenTL rule).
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
        TakeExpectedFailure();  // one left by a call that ran outside any export
        body();
        return TakeExpectedFailure();
    } catch (const CTLException& error) {
        return Record(error);
    } catch (const std::exception& error) {
        return RecordForeign(function, __LINE__, error.what());
    } catch (...) {
        return RecordForeign(function, __LINE__, ErrorPolicy().unknownErrorText);
    }
}

// Not initialised: -1002, recorded only when the producer's policy asks for it.
template <typename Body>
GC_ERROR Call(const char* function, Body&& body) noexcept {
    if (!IsInitialized()) {
        if (!ErrorPolicy().recordNotInitialized) return GC_ERR_NOT_INITIALIZED;
        return Guard(function, [&] { Fail(function, __LINE__, GC_ERR_NOT_INITIALIZED, "Please call GCInitLib first"); });
    }
    return Guard(function, std::forward<Body>(body));
}

// A call on a module of class T (the TL/IF/Dev/DS exports).
template <typename T, typename Body>
GC_ERROR ModuleCall(const char* function, const void* handle, Body&& body) noexcept {
    return Call(function, [&] {
        const CPin pin(handle, OBJECT_FAMILY::MODULE);
        body(TypeCast<T>(pin));
    });
}

// A call that hands out the handle of something the module owns (an opened module, a buffer, its
// port, its event): from then on calls on that handle hold the module too, so that closing the
// module waits for them.
template <typename T, typename Body>
GC_ERROR OwnerCall(const char* function, const void* handle, void* const* phChild, Body&& body) noexcept {
    return ModuleCall<T>(function, handle, [&](T& module) {
        body(module);
        if (phChild != nullptr) CObjectRegistry::Instance().Link(*phChild, handle);
    });
}

// Destroys a module once every other call on it, or on anything it owns, has returned; their
// waits are ended first, and new calls on them fail as invalid handles from the start.
template <typename T, typename Close>
GC_ERROR CloseCall(const char* function, const void* handle, Close&& close) noexcept {
    return ModuleCall<T>(function, handle, [&](T& module) {
        const CClosing closing(handle, OBJECT_FAMILY::MODULE, 1);
        if (!closing) ThrowInvalidHandle();  // another thread closes it
        close(module);
    });
}

// Closes a module outside any call on it (the library's close of its system module), after the
// calls in progress as CloseCall does; nothing happens when another thread closes it already.
template <typename Close>
void CloseOutsideCall(const void* handle, Close&& close) {
    const CClosing closing(handle, OBJECT_FAMILY::MODULE, 0);
    if (closing) close();
}

// A data stream call about one of its buffers: the buffer is held too, and checked as the stream
// checks it, so that a revoke on another thread waits for the call. The body gets the buffer when
// it is announced on this stream (its pin holds the stream already); else null, and the stream's
// own checks of the handle give their errors.
template <typename TStream, typename TBuffer, typename Body>
GC_ERROR BufferCall(const char* function, const void* hStream, const void* hBuffer, Body&& body) noexcept {
    return Call(function, [&] {
        const CPin pin(hBuffer, OBJECT_FAMILY::MODULE);
        auto* stream = dynamic_cast<TStream*>(static_cast<ICommonBase*>(pin.OwnerObject(hStream)));
        auto* buffer = dynamic_cast<TBuffer*>(static_cast<ICommonBase*>(pin.Object()));
        if (stream != nullptr && buffer != nullptr) {
            body(*stream, buffer);
            return;
        }
        const CPin streamPin(hStream, OBJECT_FAMILY::MODULE);
        TStream& checked = TypeCast<TStream>(streamPin);
        TypeCast<TBuffer>(pin);
        body(checked, static_cast<TBuffer*>(nullptr));
    });
}

// Revokes a buffer once every other call on it has returned; a refused revoke leaves it usable.
template <typename TStream, typename TBuffer, typename Revoke>
GC_ERROR RevokeCall(const char* function, const void* hStream, const void* hBuffer, Revoke&& revoke) noexcept {
    return BufferCall<TStream, TBuffer>(function, hStream, hBuffer, [&](TStream& stream, TBuffer*) {
        const CClosing closing(hBuffer, OBJECT_FAMILY::MODULE, 1);
        if (!closing) ThrowInvalidHandle();  // another thread revokes it
        revoke(stream);
    });
}

// A call on any module's port or event-source face.
template <typename Body>
GC_ERROR PortCall(const char* function, const void* handle, Body&& body) noexcept {
    return Call(function, [&] {
        const CPin pin(handle, OBJECT_FAMILY::MODULE);
        ICommonBase* module = pin ? ICommonBase::FromHandle(handle) : nullptr;
        if (module == nullptr) Fail(function, __LINE__, GC_ERR_INVALID_HANDLE, "Invilid Port Handle");
        body(*module);
    });
}

// A call on a live event object, which it holds with its source; anything else fails with -1006
// "Invilid Event Handle".
template <typename Body>
GC_ERROR EventCall(const char* function, const void* hEvent, Body&& body) noexcept {
    return Call(function, [&] {
        const CPin pin(hEvent, OBJECT_FAMILY::EVENT);
        CEventObj* event = pin ? CEventObj::FromHandle(hEvent) : nullptr;
        if (event == nullptr) Fail(function, __LINE__, GC_ERR_INVALID_HANDLE, "Invilid Event Handle");
        body(*event);
    });
}

// After an event source handed out its event: calls on the event then hold the source, so that
// closing the source waits for them.
inline void LinkEvent(const void* hEvent, const void* hEventSrc) {
    CObjectRegistry::Instance().Link(hEvent, hEventSrc);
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
        const CPin pin(handle, OBJECT_FAMILY::MODULE);
        ICommonBase* module = pin ? ICommonBase::FromHandle(handle) : nullptr;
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
