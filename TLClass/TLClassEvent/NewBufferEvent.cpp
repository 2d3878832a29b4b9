#include "TLClassEvent/NewBufferEvent.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/Buffer.h"
#include "TLClassMain/GcObject.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/StringHelper.h"
#include "TLClassMain/ZvException.h"

namespace {

const int kStopKillRepeatMs = 1;
const char* const kStoppingText = "The acquisition is stopping";
const char* const kFlushingText = "The queue is being flushed";

}  // namespace

// Gives a taken buffer back to the producer on every way out, so none leaks out of the pool.
class CNewBufferEvent::CRequeueGuard {
public:
    CRequeueGuard(const CGenTLLib& lib, DS_HANDLE stream, const EVENT_NEW_BUFFER_DATA& data)
        : m_Lib(lib), m_Stream(stream), m_Data(data) {}
    ~CRequeueGuard() {
        try {
            if (m_Data.pUserPointer) {
                static_cast<CBuffer*>(m_Data.pUserPointer)->QueueBuffer();
            } else {
                ZV_LOG_IF_FAILED(m_Lib.DSQueueBuffer(m_Stream, m_Data.BufferHandle), m_Lib,
                                 "CNewBufferEvent::CRequeueGuard::~CRequeueGuard");
            }
        } catch (const std::exception& error) {
            CLogger::GetInstance().Write(error.what());
        }
    }
    CRequeueGuard(const CRequeueGuard&) = delete;
    CRequeueGuard& operator=(const CRequeueGuard&) = delete;

private:
    const CGenTLLib& m_Lib;
    DS_HANDLE m_Stream;
    EVENT_NEW_BUFFER_DATA m_Data;
};

// Counted before the refusal is read, so that a stop or a flush either sees the call or the call
// sees the refusal.
class CNewBufferEvent::CPollGuard {
public:
    explicit CPollGuard(CNewBufferEvent& owner) : m_Count(owner.m_PollWaiters) {
        ++m_Count;
        if (const char* refusal = owner.m_PollsRefused) {
            --m_Count;
            throw CUnexpectedError(refusal, __FILE__, __LINE__, "CNewBufferEvent::GetImage", GC_ERR_ABORT);
        }
    }
    ~CPollGuard() { --m_Count; }
    CPollGuard(const CPollGuard&) = delete;
    CPollGuard& operator=(const CPollGuard&) = delete;

private:
    std::atomic<uint32_t>& m_Count;
};

CNewBufferEvent::~CNewBufferEvent() { StopGetNewBuffer(); }

void CNewBufferEvent::StartGetNewBuffer(DS_HANDLE stream, const TLClass::IBufferInitInfo& initInfo) {
    if (m_Started) {
        return;
    }
    const std::unique_ptr<CGCRegisterEventAgency> registration = _Register(stream);
    m_Stream = stream;
    m_InitInfo = TLClass::CBufferInitInfo(initInfo);
    _ResetStop();
    if (HasCallback() && !_CreateThread()) {
        m_Event = nullptr;
        throw CUnexpectedError("Failed to start __OnThreadGetImage", __FILE__, __LINE__,
                               "CNewBufferEvent::StartGetNewBuffer");
    }
    registration->Release();
    m_Started = true;
    m_PolledEvent = m_Event;
}

// Every polling call ends before the event goes: a kill ends one wait only, a wait left on an
// unregistered event would never end, and a buffer still being copied must not be revoked. Calls
// that begin meanwhile end at once.
void CNewBufferEvent::StopGetNewBuffer() {
    __EndPolls(kStoppingText);
    m_PolledEvent = nullptr;
    if (_StopWatching(m_Stream, "CNewBufferEvent::StopGetNewBuffer")) {
        m_Stream = nullptr;
        m_InitInfo = TLClass::CBufferInitInfo();
    }
    m_PollsRefused = nullptr;
}

// A flush puts also the buffers handed out back into the input pool: one a poll is copying from,
// or the capture callback is reading, would be filled again under it.
void CNewBufferEvent::RunWithoutPolls(const std::function<void()>& step) {
    __EndPolls(kFlushingText);
    const CUndoGuard readmit([this] { m_PollsRefused = nullptr; });
    step();
}

void CNewBufferEvent::__EndPolls(const char* reason) {
    m_PollsRefused = reason;
    while (AbortImageWaits(), m_PollWaiters > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopKillRepeatMs));
    }
}

void CNewBufferEvent::SetCallback(const INewBufferCallback& callback) {
    std::unique_ptr<IEventCallback> clone(callback.Clone());
    INewBufferCallback* typed = dynamic_cast<INewBufferCallback*>(clone.get());
    if (!typed) {
        throw CInvalidParameterError("Invalid callback", __FILE__, __LINE__, "CNewBufferEvent::SetCallback");
    }
    clone.release();
    CCriticalSectionGuard guard(m_CallbackLock);
    m_Callback.reset(typed);
}

void CNewBufferEvent::ClearCallback() {
    CCriticalSectionGuard guard(m_CallbackLock);
    m_Callback.reset();
}

bool CNewBufferEvent::HasCallback() const {
    CCriticalSectionGuard guard(m_CallbackLock);
    return m_Callback != nullptr;
}

// Nothing a frame or a callback does ends delivery; only the stop flag does. Failing waits
// (other than time-outs and kills) pause before the next, so a lost device cannot spin.
void CNewBufferEvent::__OnThreadGetImage() {
    BUFFER_MODULE_INFO info;
    while (!_IsStopRequested()) {
        // While a flush or a stop keeps the polls out, this thread takes no buffer either.
        if (m_PollsRefused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kStopKillRepeatMs));
            continue;
        }
        try {
            __GetImageForCallBack(&info, 1000);
        } catch (const CTimeoutError&) {
        } catch (const CUnexpectedError& error) {
            if (error.GetCode() != GC_ERR_ABORT) {
                CLogger::GetInstance().Write(error.what());
                _PauseAfterFailure();
            }
        } catch (const std::exception& error) {
            CLogger::GetInstance().Write(error.what());
            _PauseAfterFailure();
        }
    }
}

// Counted as a poll is: the buffer the callback reads is not flushed from under it.
void CNewBufferEvent::__GetImageForCallBack(BUFFER_MODULE_INFO* info, uint64_t timeoutMs) {
    const CPollGuard holding(*this);
    const TAKEN_BUFFER taken = __WaitForBuffer(timeoutMs, "CNewBufferEvent::__GetImageForCallBack");
    CRequeueGuard requeue(*m_Lib, m_Stream, taken.Event.Data);
    // A bad frame costs only itself; the pause after errors is for failing waits.
    try {
        __Describe(taken, *info, "CNewBufferEvent::__GetImageForCallBack");
        __Deliver(*info);
    } catch (const std::exception& error) {
        CLogger::GetInstance().Write(error.what());
    }
}

// Under the callback lock, so that a registration waits for a running callback.
void CNewBufferEvent::__Deliver(const BUFFER_MODULE_INFO& info) {
    CCriticalSectionGuard guard(m_CallbackLock);
    if (!m_Callback) {
        return;
    }
    try {
        m_Callback->OnNewBuffer(&info);
    } catch (const std::exception& error) {
        CLogger::GetInstance().Write(error.what());
    } catch (...) {
        CLogger::GetInstance().Write("Unknown exception in INewBufferCallback::OnNewBuffer");
    }
}

TAKEN_BUFFER CNewBufferEvent::__WaitForBuffer(uint64_t timeoutMs, const char* method) {
    TAKEN_BUFFER taken;
    ZV_THROW_IF_FAILED(TakeNewBuffer(*m_Lib, m_Event, timeoutMs, taken), *m_Lib, method);
    return taken;
}

void CNewBufferEvent::__Describe(const TAKEN_BUFFER& taken, BUFFER_MODULE_INFO& info, const char* method) const {
    const EVENT_NEW_BUFFER_DATA& data = taken.Event.Data;
    if (!data.pUserPointer) {
        throw CUnexpectedError("pUserPointer should not be NULL", __FILE__, __LINE__, method);
    }
    info = DescribeTakenBuffer(taken, m_Describer, m_Stream);
    // A buffer the producer knows nothing about, neither its filled size nor its frame, holds no frame.
    if (!info.SizeFilledValid && !info.FrameIDValid) {
        throw CUnexpectedError("No image in the buffer", __FILE__, __LINE__, method);
    }
    __Complete(info);
}

GC_ERROR TakeNewBuffer(const CGenTLLib& lib, EVENT_HANDLE event, uint64_t timeoutMs, TAKEN_BUFFER& taken) {
    taken = TAKEN_BUFFER{};
    ZV_NEW_BUFFER_EVENT& data = taken.Event;
    data.Record.Magic = ZV_BUFFER_RECORD_MAGIC;
    size_t size = sizeof(data);
    const GC_ERROR status = lib.EventGetData(event, &data, &size, timeoutMs);
    taken.WithRecord = status == GC_ERR_SUCCESS && size == sizeof(data) &&
                       CBufferInformationFromHandle::IsWholeRecord(data.Record);
    return status;
}

BUFFER_MODULE_INFO DescribeTakenBuffer(const TAKEN_BUFFER& taken, CBufferInformationFromHandle& describer,
                                       DS_HANDLE stream) {
    return taken.WithRecord ? CBufferInformationFromHandle::FromWholeRecord(taken.Event.Record)
                            : describer.Describe(stream, taken.Event.Data.BufferHandle);
}

void ApplyBufferInitInfo(const TLClass::IBufferInitInfo& initInfo, BUFFER_MODULE_INFO& info) {
    info.ImageSize = static_cast<size_t>(initInfo.GetPayloadSize());
    if (!initInfo.IsChunkInfoValid()) {
        return;
    }
    info.Width = static_cast<size_t>(initInfo.GetWidth());
    info.Height = static_cast<size_t>(initInfo.GetHeight());
    info.XOffset = static_cast<size_t>(initInfo.GetOffsetX());
    info.YOffset = static_cast<size_t>(initInfo.GetOffsetY());
    info.PixelFormat = static_cast<uint64_t>(initInfo.GetPixelFormat());
    info.WidthValid = info.HeightValid = info.XOffsetValid = info.YOffsetValid = info.PixelFormatValid = true;
}

void CNewBufferEvent::__Complete(BUFFER_MODULE_INFO& info) const {
    ApplyBufferInitInfo(m_InitInfo, info);
}

namespace {

// The bytes the producer wrote, never more than the image size nor the buffer holds.
size_t FilledImageBytes(const BUFFER_MODULE_INFO& info) {
    size_t bytes = info.ImageSize;
    if (info.SizeFilledValid) {
        bytes = std::min(bytes, info.SizeFilled);
    }
    if (info.BufferSizeValid) {
        bytes = std::min(bytes, info.BufferSize);
    }
    return info.BaseValid && info.Base ? bytes : 0;
}

}  // namespace

void CNewBufferEvent::AbortImageWaits() {
    ++m_WaitAborts;
    const EVENT_HANDLE event = m_PolledEvent;
    if (!event) {
        return;
    }
    // Each kill ends one wait, the one in progress or else the next; a wait that gets a kill not
    // meant for it waits on.
    for (uint32_t waiters = m_PollWaiters; waiters > 0; --waiters) {
        ZV_LOG_IF_FAILED(m_Lib->EventKill(event), *m_Lib, "CNewBufferEvent::AbortImageWaits");
    }
}

TAKEN_BUFFER CNewBufferEvent::__WaitForPolledBuffer(uint32_t timeoutMs) {
    const uint64_t aborts = m_WaitAborts;
    const EVENT_HANDLE event = m_PolledEvent;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        TAKEN_BUFFER taken;
        const GC_ERROR status =
            TakeNewBuffer(*m_Lib, event, static_cast<uint64_t>(std::max<int64_t>(left.count(), 0)), taken);
        if (status == GC_ERR_ABORT && m_WaitAborts == aborts) {
            continue;
        }
        ZV_THROW_IF_FAILED(status, *m_Lib, "CNewBufferEvent::GetImage");
        return taken;
    }
}

void CNewBufferEvent::GetImage(BUFFER_MODULE_INFO* info, uint32_t timeoutMs, void* destination, size_t capacity) {
    const CPollGuard polling(*this);
    const TAKEN_BUFFER taken = __WaitForPolledBuffer(timeoutMs);
    CRequeueGuard requeue(*m_Lib, m_Stream, taken.Event.Data);
    __Describe(taken, *info, "CNewBufferEvent::GetImage");
    if (!destination) {
        return;
    }
    const size_t bytes = FilledImageBytes(*info);
    // An incomplete frame is handed out with the bytes that landed, even none; a complete one
    // without bytes holds no image.
    const bool incomplete = !info->IsIncompleteValid || info->IsIncomplete;
    if (bytes == 0 && !(incomplete && info->BaseValid && info->Base)) {
        throw CUnexpectedError("No image in the buffer", __FILE__, __LINE__, "CNewBufferEvent::GetImage");
    }
    // A restart with a larger size gives larger frames than the caller allocated for.
    if (capacity != 0 && bytes > capacity) {
        throw CNeedMoreBufferError(FormatString("Need more buffer to get image: the frame has %zu bytes, the "
                                                "buffer %zu",
                                                bytes, capacity),
                                   __FILE__, __LINE__, "CNewBufferEvent::GetImage");
    }
    if (bytes != 0) {
        std::memcpy(destination, info->Base, bytes);
    }
}
