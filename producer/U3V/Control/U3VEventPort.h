// The camera's event channel: six transfers always queued on the event endpoint, events
// switched on in the camera, and every valid event packet handed to the remote-device event.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "os/CountEvent.h"
#include "os/Thread.h"

namespace GenICam {
namespace USB {
class CControlEndpoint;
class CBulkEndpoint;
}  // namespace USB

namespace Client {

class IPort;
class IRemoteEventSink;
class CEventTransfer;

class CU3VEventPort {
public:
    static constexpr size_t EVENT_TRANSFER_COUNT = 6;

    // The transfer length is capped at the largest event packet; 0 is refused.
    CU3VEventPort(std::shared_ptr<IRemoteEventSink> remoteEvent, std::shared_ptr<IPort> devicePort,
                  std::shared_ptr<USB::CControlEndpoint> controlEndpoint, std::shared_ptr<USB::CBulkEndpoint> eventIn,
                  uint32_t maxEventTransferLength, uint64_t eirmAddress);
    virtual ~CU3VEventPort();
    CU3VEventPort(const CU3VEventPort&) = delete;
    CU3VEventPort& operator=(const CU3VEventPort&) = delete;

    // Leaves the port not started when the thread cannot run or cannot queue its transfers.
    void Start();
    void Stop();
    bool IsStarted() const { return m_started.load(); }

    // Both run on the event thread while it recovers.
    // Halts and clears the event endpoint and cancels every transfer.
    virtual void ResetEventChannel();
    // Queues every transfer again and switches events on again, retrying while running.
    virtual void ReattachEventBuffers();

private:
    static DWORD __ThreadEntry(void* self);
    void __ReveiveRemoteDeviceEventProcess();
    bool __AttachOrGiveUp();
    void __AttachEventBuffers();
    void __ReceiveOneEvent();
    void __RecoverAfterError(int32_t code);
    void __CancelAll();
    void __WriteEventEnable();
    void __EnableEventsOnce();
    void __ResetPipeIfEndpointHalted(int32_t code);
    void __PauseWhileRunning(uint32_t milliseconds);
    void __SetRunning(bool running);
    void __MarkThreadEnded();
    bool __WaitThreadEnded(uint32_t milliseconds);

    std::shared_ptr<IRemoteEventSink> m_remoteEvent;
    std::shared_ptr<IPort> m_devicePort;
    std::shared_ptr<USB::CControlEndpoint> m_control;
    std::shared_ptr<USB::CBulkEndpoint> m_eventIn;
    // In submission order; only the event thread touches them while it runs.
    std::deque<std::unique_ptr<CEventTransfer>> m_transfers;
    uint64_t m_eirmAddress;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_attachFailed{false};
    CThread m_thread;
    CCountEvent m_startEvent;
    CCountEvent m_stopEvent;
    std::mutex m_controlLock;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_threadEnded = true;
};

}  // namespace Client
}  // namespace GenICam
