// One IN endpoint of the simulated device: the host's outstanding requests meet the data
// the device has queued. Data is copied once, straight from the device's buffer into the
// host's; completions run after the lock is released. Finished records are kept for reuse,
// so steady streaming allocates nothing.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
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
    // Both return once no completion runs on another thread, so that the code behind a completion
    // may be unloaded after a cancel.
    void Abort(uint32_t status);
    void CancelOwner(const void* owner);
    // While held, Abort, CancelOwner and a halt complete nothing.
    void HoldAborts(bool hold);
    // Completes requests whose time-out has passed; gives the next deadline.
    SimClock::time_point ExpireRequests(SimClock::time_point now);

    // Device side. The queue keeps the owner alive until the bytes are consumed. `gone` runs once
    // the bytes are gone: taken by a request (before that request's completion runs, so before the
    // host sees them) or dropped. It runs under the queue's lock and must not call into the queue.
    void Push(const uint8_t* data, uint32_t size, std::shared_ptr<const void> owner,
              std::function<void()> gone = nullptr);
    // A small packet (a leader, a trailer) the queue keeps a copy of.
    static constexpr uint32_t MAX_COPIED = 64;
    void PushCopy(const uint8_t* data, uint32_t size);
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
        uint32_t Filled;  // once finished: the bytes its completion reports
        SimClock::time_point Deadline;
        const void* Owner;
        BULK_COMPLETION Completion;
        bool ReceivesNothing;
        bool Reserved;
        uint32_t Status;  // set when finished
    };
    struct SEGMENT {
        const uint8_t* Data;
        uint32_t Size;
        uint32_t Consumed;
        std::shared_ptr<const void> Owner;
        std::function<void()> Gone;
        std::array<uint8_t, MAX_COPIED> Copy;  // the bytes of a copied packet; list nodes never move
    };
    using REQUESTS = std::list<REQUEST>;
    using SEGMENTS = std::list<SEGMENT>;

    void __Append(const uint8_t* data, uint32_t size, std::shared_ptr<const void> owner, bool copy,
                  std::function<void()> gone);
    void __Pump(REQUESTS& done);
    // Moves the request to `done`, whose completions run once the lock is released.
    void __Finish(REQUESTS::iterator request, uint32_t status, uint32_t bytes, REQUESTS& done);
    void __CompleteWhere(uint32_t status, const void* owner, bool anyOwner, REQUESTS& done);
    // Runs the completions, then keeps the records for reuse.
    void __Complete(REQUESTS& done);
    // Until no completion runs on another thread: the caller may then unload the code behind it.
    void __WaitCompletions();
    // The segments before `end` are consumed or dropped: their owners are let go, their `gone` run.
    void __RetireSegments(SEGMENTS::iterator end);
    // The requests still reserved may complete in any way again.
    void __Unreserve();
    // Waits until no request is reserved; the lock is held on return.
    void __WaitUnreserved(std::unique_lock<std::mutex>& guard);

    mutable std::mutex m_lock;
    std::condition_variable m_released;
    std::condition_variable m_completed;
    std::condition_variable& m_timerWake;
    REQUESTS m_requests;
    REQUESTS m_spareRequests;
    SEGMENTS m_segments;
    SEGMENTS m_spareSegments;
    bool m_halted = false;
    bool m_abortsHeld = false;
    size_t m_reserved = 0;  // the first m_reserved requests are reserved
    size_t m_unreserveWaiters = 0;
    bool m_reservedLeader = false;
    size_t m_completing = 0;  // requests finished whose completions have not yet returned
    std::function<void()> m_interrupt;
};

}  // namespace ZvSim
