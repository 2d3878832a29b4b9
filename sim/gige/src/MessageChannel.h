// The message channel: the model's events sent to MCDA:MCP as EVENT_CMD or EVENTDATA_CMD,
// each waiting MCTT for its acknowledge and sent again up to MCRC times.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "GevRegisterMap.h"

namespace ZvSim {

class CMessageChannel {
public:
    CMessageChannel(CSimCamera& camera, CGevRegisterMap& registers, uint32_t sourceAddress);
    ~CMessageChannel();
    CMessageChannel(const CMessageChannel&) = delete;
    CMessageChannel& operator=(const CMessageChannel&) = delete;

    void SetSource(uint32_t address);
    void SetKind(EVENT_MESSAGE kind) { m_kind = kind; }
    uint32_t MessagesSent() const { return m_sent; }
    uint32_t Acknowledges() const { return m_acknowledges; }

private:
    void __Run();
    size_t __Compose(uint8_t* message, uint16_t id);
    void __Deliver(const uint8_t* message, size_t size, uint16_t id, const GEV_CHANNEL& channel);
    bool __AwaitAck(uint16_t id, uint16_t answer, uint32_t from, uint32_t timeoutMs);

    CSimCamera& m_camera;
    CGevRegisterMap& m_registers;
    std::mutex m_socketLock;
    int m_socket = -1;
    uint16_t m_requestId = 0;
    std::atomic<EVENT_MESSAGE> m_kind{EVENT_MESSAGE::Event};
    std::atomic<uint32_t> m_sent{0};
    std::atomic<uint32_t> m_acknowledges{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace ZvSim
