// One IN endpoint of the simulated device: the host's outstanding requests meet the data
// the device has queued. Data is copied once, straight from the device's buffer into the
// host's; completions run after the lock is released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/U3VSim.h"

namespace ZvSim {

using SimClock = std::chrono::steady_clock;

class CU3VEndpointQueue {
public:
    explicit CU3VEndpointQueue(std::condition_variable& timerWake);

    // Host side.
    void Submit(uint8_t* data, uint32_t length, uint32_t timeoutMs, const void* owner, BULK_COMPLETION completion,
                bool receivesNothing);
    void Abort(uint32_t status);
    void CancelOwner(const void* owner);
    // Completes requests whose time-out has passed; gives the next deadline.
    SimClock::time_point ExpireRequests(SimClock::time_point now);

    // Device side. The queue keeps the owner alive until the bytes are consumed.
    void Push(const uint8_t* data, uint32_t size, std::shared_ptr<const void> owner);
    void DropData();
    // Waits until no queued data refers to this owner any more (or the timeout passes).
    bool WaitReleased(const std::shared_ptr<const void>& owner, uint32_t timeoutMs);
    size_t QueuedSegments() const;

    void SetHalted(bool halted);
    bool IsHalted() const;

    // Data written straight into the host's memory: when nothing is queued and the next
    // requests are a leader request (if asked for) followed by requests of exactly these
    // lengths lying end to end in memory, they are reserved and their memory handed out.
    // Reserved requests cannot complete in any other way until finished or released.
    struct DIRECT_SPAN {
        uint8_t* Leader = nullptr;
        uint32_t LeaderLength = 0;
        uint8_t* Payload = nullptr;
        uint64_t Capacity = 0;
    };
    bool ReserveDirect(const std::vector<uint32_t>& transfers, bool withLeader, DIRECT_SPAN& span);
    // Completes the leader (when reserved) and the payload requests that received bytes.
    void FinishDirect(uint32_t leaderBytes, uint64_t payloadBytes);
    void ReleaseDirect();
    // Called when a reservation holds up an abort, so the writer can give up early.
    void SetInterrupt(std::function<void()> interrupt);

private:
    struct REQUEST {
        uint8_t* Data;
        uint32_t Length;
        uint32_t Filled;
        SimClock::time_point Deadline;
        const void* Owner;
        BULK_COMPLETION Completion;
        bool ReceivesNothing;
        bool Reserved;
    };
    struct SEGMENT {
        const uint8_t* Data;
        uint32_t Size;
        uint32_t Consumed;
        std::shared_ptr<const void> Owner;
    };
    using COMPLETIONS = std::vector<std::pair<BULK_COMPLETION, std::pair<uint32_t, uint32_t>>>;

    void __Pump(COMPLETIONS& done);
    void __CompleteWhere(uint32_t status, const void* owner, bool anyOwner, COMPLETIONS& done);
    static void __Run(COMPLETIONS& done);
    // Waits until no request is reserved; the lock is held on return.
    void __WaitUnreserved(std::unique_lock<std::mutex>& guard);

    mutable std::mutex m_lock;
    std::condition_variable m_released;
    std::condition_variable& m_timerWake;
    std::deque<REQUEST> m_requests;
    std::deque<SEGMENT> m_segments;
    bool m_halted = false;
    size_t m_reserved = 0;  // the first m_reserved requests are reserved
    bool m_reservedLeader = false;
    std::function<void()> m_interrupt;
};

}  // namespace ZvSim
