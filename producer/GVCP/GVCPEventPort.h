// The host end of a device's message channel. A listening thread takes EVENT_CMD and
// EVENTDATA_CMD messages from the device's address, acknowledges them to their source when asked,
// drops repeats and hands the events to the sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "GVPort.h"
#include "GvcpProtocol.h"

namespace GenICam {
namespace Client {

class IEventDataSink;

class CGVCPEventPort : public CGVPort {
public:
    CGVCPEventPort(uint32_t adapterAddress, uint32_t deviceAddress, IEventDataSink* sink,
                   const REQUEST_ID_SEED& seed = REQUEST_ID_SEED());
    ~CGVCPEventPort() override;

    // Nothing when started already.
    virtual void Start();
    // Returns after the thread's current cycle (about 100 ms at most, plus one message).
    virtual void Stop();
    bool IsStarted() const { return m_started; }

private:
    void __CreateRemoteEventListenThread();
    void __Listen();
    void __RunCycle();
    // False when no command came within the time-out.
    bool __TryRecvEvent(uint32_t timeoutMs);
    void __SendAck(const GVCP_CMD_HEADER& header);
    uint16_t __GetAckID(uint16_t command);

    uint32_t m_deviceAddress;
    uint32_t m_sourceAddress;
    uint32_t m_sourcePort;
    uint8_t m_buffer[GVCP_MESSAGE_MAX];
    uint32_t m_received;
    std::unique_ptr<std::thread> m_thread;
    std::atomic<bool> m_running;
    bool m_started;
    uint16_t m_lastRequestId;
    IEventDataSink* m_sink;
};

}  // namespace Client
}  // namespace GenICam
