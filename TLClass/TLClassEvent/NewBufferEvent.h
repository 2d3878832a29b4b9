// The new-buffer event of one data stream: lends each filled buffer to the capture callback on a
// time-critical thread, or to a polling caller, and queues it back to the producer right after.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <gentl/GenTL.h>

#include "TLClassEvent/EventCallback.h"
#include "TLClassEvent/EventWatcher.h"
#include "TLClassInfo/InformationRecords.h"
#include "TLClassInfo/ZvInformation.h"
#include "TLClassMain/BufferInitInfo.h"
#include "TLClassMain/CriticalSection.h"

// The payload size of the start, and in chunk mode the start's image values in place of the producer's.
void ApplyBufferInitInfo(const TLClass::IBufferInitInfo& initInfo, BUFFER_MODULE_INFO& info);

// A buffer taken from a new-buffer event, with its record where the producer sent one along.
struct TAKEN_BUFFER {
    ZV_NEW_BUFFER_EVENT Event;
    bool WithRecord;
};
// EventGetData that asks the producer to send the buffer's record along, which saves a call into
// the producer per frame; a producer that does not answers with the event data alone.
GC_ERROR TakeNewBuffer(const CGenTLLib& lib, EVENT_HANDLE event, uint64_t timeoutMs, TAKEN_BUFFER& taken);
// The record sent along, else the producer's answers for the buffer.
BUFFER_MODULE_INFO DescribeTakenBuffer(const TAKEN_BUFFER& taken, CBufferInformationFromHandle& describer,
                                       DS_HANDLE stream);

class CNewBufferEvent : public CEventWatcher {
public:
    explicit CNewBufferEvent(const CGenTLLib* lib)
        : CEventWatcher(lib, EVENT_NEW_BUFFER), m_Describer(nullptr, nullptr, *lib) {}
    ~CNewBufferEvent();

    // Registers the event; the thread runs only when a callback is set at this moment.
    void StartGetNewBuffer(DS_HANDLE stream, const TLClass::IBufferInitInfo& initInfo);
    void StopGetNewBuffer();
    // Stores a clone; waits for a running callback to return.
    void SetCallback(const INewBufferCallback& callback);
    void ClearCallback();
    bool HasCallback() const;
    // Waits for one buffer, fills the record and, with a destination, copies the filled image
    // bytes (at most the payload size) into it; throws when no image is there to copy, or when
    // they are more than a capacity other than 0. A stop waits until the buffer is queued back;
    // a call that meets a stop ends with GC_ERR_ABORT.
    void GetImage(BUFFER_MODULE_INFO* info, uint32_t timeoutMs, void* destination, size_t capacity);
    // Ends every GetImage wait in progress with GC_ERR_ABORT; later ones wait normally.
    void AbortImageWaits();
    // Runs the step once neither a GetImage call nor the callback thread holds a buffer: their
    // waits end, calls that begin meanwhile end with GC_ERR_ABORT, and the thread waits. For a
    // flush, which gives every buffer to the producer.
    void RunWithoutPolls(const std::function<void()>& step);

protected:
    void _DoRunThread() override { __OnThreadGetImage(); }

private:
    void __OnThreadGetImage();
    void __GetImageForCallBack(BUFFER_MODULE_INFO* info, uint64_t timeoutMs);
    // Queues a taken buffer back on every way out.
    class CRequeueGuard;
    // Counts one GetImage call, or one wait of the callback thread, from its start until its
    // buffer is back.
    class CPollGuard;
    // Keeps new GetImage calls out, for the reason given, and waits until the running ones ended.
    void __EndPolls(const char* reason);
    TAKEN_BUFFER __WaitForBuffer(uint64_t timeoutMs, const char* method);
    TAKEN_BUFFER __WaitForPolledBuffer(uint32_t timeoutMs);
    void __Describe(const TAKEN_BUFFER& taken, BUFFER_MODULE_INFO& info, const char* method) const;
    void __Complete(BUFFER_MODULE_INFO& info) const;
    void __Deliver(const BUFFER_MODULE_INFO& info);

    DS_HANDLE m_Stream = nullptr;
    std::unique_ptr<INewBufferCallback> m_Callback;
    mutable CCriticalSection m_CallbackLock;
    TLClass::CBufferInitInfo m_InitInfo;
    // Describes every frame of the stream, the callback's and the polling callers'.
    mutable CBufferInformationFromHandle m_Describer;
    // GetImage calls and callback-thread waits in progress, and a count that every abort of
    // their waits raises.
    std::atomic<uint32_t> m_PollWaiters{0};
    std::atomic<uint64_t> m_WaitAborts{0};
    // Why polling calls are refused now (a stop or a flush ends them); null while they may run.
    std::atomic<const char*> m_PollsRefused{nullptr};
    // The registered event as polling calls and aborts from other threads see it: set once a
    // start is done, cleared before a stop unregisters it.
    std::atomic<EVENT_HANDLE> m_PolledEvent{nullptr};
};
