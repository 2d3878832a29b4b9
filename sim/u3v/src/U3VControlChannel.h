// Device side of the USB3 Vision control protocol: commands arrive on the control OUT
// endpoint, READMEM and WRITEMEM run against the register map, acknowledges (and
// PENDING_ACK first when an access takes long) go out on the control IN endpoint.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "U3VEndpointQueue.h"
#include "U3VRegisterMap.h"

namespace ZvSim {

class CU3VControlChannel {
public:
    CU3VControlChannel(CSimCamera& camera, CU3VRegisterMap& registers, CU3VEndpointQueue& acknowledges);
    ~CU3VControlChannel();

    // Ends the channel's thread once the command it is handling is done; nothing is handled after.
    void Stop();
    void Receive(const uint8_t* packet, uint32_t length);
    // Forgets commands not yet answered (the control endpoints were halted or the device reset).
    void Flush();

    void DelayAccess(uint64_t address, uint32_t milliseconds, uint16_t pendingTimeoutMs);
    void SetAcknowledgeFilter(ACK_FILTER filter);
    void SetAlwaysPending(bool pending);
    void ClearFaults();
    uint16_t LastRequestId() const { return m_lastRequestId.load(); }
    uint32_t CommandCount() const { return m_commandCount.load(); }
    // The next acknowledge sent calls `gone` as the host takes it, before the host sees it, or when
    // it is dropped (see CU3VEndpointQueue::Push). For a register hook, which runs on the channel's
    // thread before the acknowledge of its access is sent.
    void OnAcknowledgeGone(std::function<void()> gone) { m_acknowledgeGone = std::move(gone); }

private:
    struct DELAY {
        uint32_t Milliseconds;
        uint16_t PendingTimeoutMs;
    };
    void __Run();
    void __Process(const std::vector<uint8_t>& command);
    DELAY __DelayFor(uint64_t address) const;
    // Answers PENDING_ACK and takes the injected time before a slow access.
    void __PendIfSlow(uint64_t address, uint16_t requestId);
    void __SendAck(uint16_t status, uint16_t ackId, uint16_t requestId, const uint8_t* scd, uint16_t scdLength);
    uint16_t __Access(bool write, uint64_t address, uint8_t* data, uint32_t size);

    CSimCamera& m_camera;
    CU3VRegisterMap& m_registers;
    CU3VEndpointQueue& m_acknowledges;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::vector<uint8_t>> m_commands;
    std::map<uint64_t, DELAY> m_delays;
    ACK_FILTER m_filter;
    std::function<void()> m_acknowledgeGone;  // the channel's thread only
    bool m_alwaysPending = false;
    bool m_stop = false;
    std::atomic<uint16_t> m_lastRequestId{0};
    std::atomic<uint32_t> m_commandCount{0};
    std::thread m_thread;
};

}  // namespace ZvSim
