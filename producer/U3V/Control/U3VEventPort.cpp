/*
 * Runs a thread that waits on the oldest queued transfer, passes its packet to the sink and queues
 * the transfer again at the back. Start returns only after the thread has queued its transfers or
 * given up; Stop clears the running flag, aborts the pipe until the thread has ended, then joins
 * it. An error in the receive loop leads to a reset of the endpoint, a fresh queueing of the
 * transfers and another write of the enable register. The running and ended flags change under the
 * wake lock, so pauses and waits can be cut short.
 */
#include "U3VEventPort.h"

#include <chrono>
#include <string>

#include "BulkEndpoint.h"
#include "ControlEndpoint.h"
#include "Errors/TLException.h"
#include "EventPacket.h"
#include "EventTransfer.h"
#include "Module/CommonBase.h"
#include "RemoteEventSink.h"
#include "U3VLimits.h"
#include "gentl/GenTL.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

constexpr uint32_t WAIT_FOREVER = 0xFFFFFFFF;
constexpr int EVENT_THREAD_NT_PRIORITY = 15;
constexpr int32_t STATUS_EVENT_ENDPOINT_HALTED = 0xA005;
constexpr uint32_t IO_ERROR_PAUSE_MS = 200;
constexpr uint32_t ENABLE_RETRY_PAUSE_MS = 1000;
constexpr uint32_t STOP_ABORT_INTERVAL_MS = 100;

void Log(const std::string& text) { ZvOS::OutputDebugStringA(text.c_str()); }

// Sets the start event once, on every way out of the thread's first step.
class CStartSignal {
public:
    explicit CStartSignal(CCountEvent& event) : m_event(event) {}
    ~CStartSignal() { Signal(); }
    CStartSignal(const CStartSignal&) = delete;
    CStartSignal& operator=(const CStartSignal&) = delete;
    void Signal() {
        if (m_signalled) return;
        m_signalled = true;
        m_event.Set();
    }

private:
    CCountEvent& m_event;
    bool m_signalled = false;
};

}  // namespace

CU3VEventPort::CU3VEventPort(std::shared_ptr<IRemoteEventSink> remoteEvent, std::shared_ptr<IPort> devicePort,
                             std::shared_ptr<USB::CControlEndpoint> controlEndpoint,
                             std::shared_ptr<USB::CBulkEndpoint> eventIn, uint32_t maxEventTransferLength,
                             uint64_t eirmAddress)
    : m_remoteEvent(std::move(remoteEvent)),
      m_devicePort(std::move(devicePort)),
      m_control(std::move(controlEndpoint)),
      m_eventIn(std::move(eventIn)),
      m_eirmAddress(eirmAddress) {
    // The checks read the members because the parameters have already been moved from.
    if (!m_remoteEvent || !m_devicePort || !m_control || !m_eventIn || maxEventTransferLength == 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    const uint32_t length = U3V::CappedTransferLength(maxEventTransferLength);
    for (size_t i = 0; i < EVENT_TRANSFER_COUNT; ++i)
        m_transfers.push_back(std::make_unique<CEventTransfer>(m_eventIn, length));
}

CU3VEventPort::~CU3VEventPort() { Stop(); }

// The control lock is held while waiting for the thread, so code on the event thread must not take
// it.
void CU3VEventPort::Start() {
    std::lock_guard<std::mutex> guard(m_controlLock);
    if (m_started) return;
    // Set before the thread exists, since its loop would end at once on a false flag.
    __SetRunning(true);
    m_attachFailed = false;
    m_startEvent.Clear();
    m_stopEvent.Clear();
    {
        std::lock_guard<std::mutex> wake(m_wakeLock);
        m_threadEnded = false;
    }
    if (!m_thread.Create(this, &CU3VEventPort::__ThreadEntry, ZvOS::THREAD_PRIORITY_TIME_CRITICAL,
                         EVENT_THREAD_NT_PRIORITY)) {
        __SetRunning(false);
        return;
    }
    m_startEvent.Wait(WAIT_FOREVER);
    // Reliable only after the wait above: on failure the thread sets this flag before the start
    // event fires.
    if (m_attachFailed) {
        // A thread that could not queue its transfers has ended; the port does not count as started.
        __SetRunning(false);
        m_thread.Join();
        return;
    }
    // Events are switched on after the transfers are queued, so the first one finds a buffer
    // waiting. A failed write is only logged, and the port still counts as started.
    __EnableEventsOnce();
    m_started = true;
}

void CU3VEventPort::Stop() {
    std::lock_guard<std::mutex> guard(m_controlLock);
    if (!m_started) return;
    // Comes first so that the wait ended by the abort below leaves the loop instead of starting a
    // recovery, and a pausing thread wakes at once.
    __SetRunning(false);
    try {
        m_control->SetFeatureHalt(m_eventIn->GetAddress());
    } catch (const CTLException&) {
    }
    m_eventIn->AbortPipe();
    // Lets the thread go on to cancel its transfers, which it holds back until the pipe has been
    // halted and aborted.
    m_stopEvent.Set();
    // A transfer queued just after the abort would keep the thread waiting; abort again until it ends.
    while (!__WaitThreadEnded(STOP_ABORT_INTERVAL_MS)) m_eventIn->AbortPipe();
    m_thread.Join();
    // Left until after the join, when the thread can no longer touch the pipe.
    m_eventIn->ResetPipe();
    m_started = false;
}

void CU3VEventPort::ResetEventChannel() {
    ZvOS::Sleep(1);
    try {
        m_control->SetFeatureHalt(m_eventIn->GetAddress());
    } catch (const CTLException&) {
    }
    m_eventIn->AbortPipe();
    __CancelAll();
    m_eventIn->ResetPipe();
}

void CU3VEventPort::ReattachEventBuffers() {
    for (auto& transfer : m_transfers) {
        if (transfer->IsSubmitted()) continue;
        try {
            transfer->Submit();
        } catch (const CTLException&) {
            // Waiting on this transfer fails at once, which brings the next recovery.
        }
    }
    // Other exception types leave this loop and end in the catch of __RecoverAfterError.
    while (m_running) {
        try {
            __WriteEventEnable();
            return;
        } catch (const CTLException& error) {
            __ResetPipeIfEndpointHalted(error.code());
        }
        __PauseWhileRunning(ENABLE_RETRY_PAUSE_MS);
    }
}

DWORD CU3VEventPort::__ThreadEntry(void* self) {
    auto* port = static_cast<CU3VEventPort*>(self);
    try {
        port->__ReveiveRemoteDeviceEventProcess();
    } catch (...) {
        Log("The remote device event thread ended by an unexpected error");
    }
    // Reached after an exception as well; without it Stop would keep aborting for ever.
    port->__MarkThreadEnded();
    return 0;
}

void CU3VEventPort::__ReveiveRemoteDeviceEventProcess() {
    if (!__AttachOrGiveUp()) return;
    while (m_running) {
        try {
            __ReceiveOneEvent();
        } catch (const CTLException& error) {
            __RecoverAfterError(error.code());
        } catch (...) {
            __RecoverAfterError(GC_ERR_ERROR);
        }
    }
    // The loop ends only once Stop has cleared the running flag, so this event is sure to follow.
    m_stopEvent.Wait(WAIT_FOREVER);
    __CancelAll();
}

bool CU3VEventPort::__AttachOrGiveUp() {
    // On failure the event is set by the destructor, after m_attachFailed is set and the channel
    // is reset, so Start never sees a half-finished clean-up.
    CStartSignal startSignal(m_startEvent);
    try {
        __AttachEventBuffers();
        startSignal.Signal();
        return true;
    } catch (const std::exception& error) {
        Log(std::string("Failed to attach event buffers to driver and the remote device event thread will exit.  "
                        "Details:") +
            error.what());
    }
    m_attachFailed = true;
    ResetEventChannel();
    return false;
}

void CU3VEventPort::__AttachEventBuffers() {
    for (auto& transfer : m_transfers) transfer->Submit();
}

// Handles one packet from the front of the queue: with transfers A, B, C queued, A is waited for
// and the order becomes B, C, A. If anything throws before the rotation, A stays in front and
// recovery cancels and queues the transfers again.
void CU3VEventPort::__ReceiveOneEvent() {
    CEventTransfer& oldest = *m_transfers.front();
    const uint32_t length = oldest.WaitAndFinish();
    if (!IsValidEventPacket(oldest.GetData(), length))
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Invalid remote event data packet");
    // The sink must get the data before Submit, which gives the same buffer back to the endpoint.
    m_remoteEvent->PushEvent(oldest.GetData(), length);
    oldest.Submit();
    m_transfers.push_back(std::move(m_transfers.front()));
    m_transfers.pop_front();
}

void CU3VEventPort::__RecoverAfterError(int32_t code) {
    // Without the pause, a device that fails each transfer at once would keep this thread
    // spinning.
    if (code == GC_ERR_IO) __PauseWhileRunning(IO_ERROR_PAUSE_MS);
    // Stop may have begun during the pause; it does its own abort and reset.
    if (!m_running) return;
    try {
        ResetEventChannel();
        ReattachEventBuffers();
    } catch (...) {
        // What is still broken fails the next wait, which recovers again.
    }
}

void CU3VEventPort::__CancelAll() {
    for (auto& transfer : m_transfers) transfer->Cancel();
}

void CU3VEventPort::__WriteEventEnable() {
    // The value 1 as a 4-byte little-endian register.
    const uint8_t enable[4] = {1, 0, 0, 0};
    size_t size = sizeof(enable);
    m_devicePort->WriteData(m_eirmAddress, enable, &size);
}

void CU3VEventPort::__EnableEventsOnce() {
    try {
        __WriteEventEnable();
    } catch (const CTLException& error) {
        Log(std::string("Failed to write EI Control register, so the device may not start sending event. Details:") +
            error.what());
        __ResetPipeIfEndpointHalted(error.code());
    } catch (const std::exception& error) {
        Log(std::string("Failed to write EI Control register, so the device may not start sending event. Details:") +
            error.what());
    }
}

void CU3VEventPort::__ResetPipeIfEndpointHalted(int32_t code) {
    if (code == STATUS_EVENT_ENDPOINT_HALTED) m_eventIn->ResetPipe();
}

void CU3VEventPort::__PauseWhileRunning(uint32_t milliseconds) {
    std::unique_lock<std::mutex> guard(m_wakeLock);
    // Returns early when the running flag is cleared, so Stop need not sit out a full second of
    // retry pause.
    m_wake.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return !m_running; });
}

void CU3VEventPort::__SetRunning(bool running) {
    {
        // Changing the flag under the lock keeps the wake-up from falling between a waiter's check
        // and its sleep.
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_running = running;
    }
    m_wake.notify_all();
}

void CU3VEventPort::__MarkThreadEnded() {
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_threadEnded = true;
    }
    m_wake.notify_all();
}

bool CU3VEventPort::__WaitThreadEnded(uint32_t milliseconds) {
    std::unique_lock<std::mutex> guard(m_wakeLock);
    // True as soon as the thread has ended, even if that was before the call; false when the time
    // runs out first.
    return m_wake.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return m_threadEnded; });
}

}  // namespace Client
}  // namespace GenICam
