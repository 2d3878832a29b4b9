// The kernel's usbfs memory limit: the buffer bytes of all usbfs transfers in flight on the
// machine must stay within /sys/module/usbcore/parameters/usbfs_memory_mb (0: no limit), or
// submissions fail with ENOMEM. The process keeps its own transfers within it: stream requests
// share what is left after room for control and event transfers, and a stream request that does
// not fit waits, in submission order, until earlier ones were reaped.
//
// Other programs count against the same limit, so the kernel may still refuse a request. A
// refused request is held, not failed: it goes again when one of the process's requests comes
// back, or after a short wait when none is out. Stream requests wait without end, in their
// order; a control or event request fails only when its time-out passes first.
//
// Programs that share the limit keep fair shares of it: a refusal halves what the process's
// streams keep in flight, and each request that comes back lets them grow again, by about one
// request for each share's worth of requests, while none is refused. A program whose requests
// all went unrefused for a while gives the others a turn: for a span it keeps a few requests
// fewer out, so that a program waiting for memory finds some free even when the others resubmit
// what they free at once, and when their cameras send in turns; the refusals that follow the
// turn shrink the program that gave it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ZvU3VDriver {

class CUsbfsMemoryBudget {
public:
    enum class OUTCOME { Taken, Refused, Failed };
    // Gives a request to the kernel. Refused (for memory) only while `mayWait`: the request is
    // held then; otherwise a request the kernel did not take has ended as Failed.
    using SUBMIT = std::function<OUTCOME(bool mayWait)>;
    // Told true when a stream request is held back, false once it went to the kernel; called under
    // the budget's lock, so before the request can come back.
    using HOLD = std::function<void(bool held)>;
    using CLOCK = std::chrono::steady_clock;
    // How long held requests wait when none of the process's own is out to come back first.
    static constexpr std::chrono::milliseconds RETRY_WAIT{2};
    // Streams unrefused for a period give a turn of this span: they leave the memory of a few more
    // requests than the one that came back free, for a program whose camera sends meanwhile (streams
    // may send in turns, a frame each); the requests still out keep the link busy.
    static constexpr std::chrono::milliseconds TURN_PERIOD{100};
    static constexpr std::chrono::milliseconds TURN_SPAN{50};
    static constexpr uint64_t TURN_REQUESTS = 2;

    // What the kernel counts beyond the buffer for each request (its own records), rounded up.
    static constexpr uint64_t REQUEST_OVERHEAD = 512;

    // Reads the limit again: it may be changed while the system runs.
    void ReadLimit();
    // Bytes; 0 means no limit.
    uint64_t Limit() const;
    // Requests of `requestSize` bytes that one of `cameras` open cameras may keep in flight,
    // at most `wanted`.
    uint32_t StreamRequests(uint32_t cameras, uint32_t requestSize, uint32_t wanted) const;

    // A stream request goes now when it fits and none waits before it, else it waits its turn.
    void SubmitStream(const void* tag, uint64_t bytes, SUBMIT submit, HOLD hold);
    // A control or event request goes at once, into the room kept for them; refused, it is held
    // until `deadline` at most.
    void SubmitControl(const void* tag, uint64_t bytes, CLOCK::time_point deadline, SUBMIT submit);
    // A request came back from the kernel; held and waiting requests that fit now are submitted.
    void Give(uint64_t bytes, bool stream);
    // Takes the waiting requests the caller picks off the queues and returns their tags.
    std::vector<const void*> Withdraw(const std::function<bool(const void*)>& pick);

    // For the thread that reaps requests: whether it must come back within RETRY_WAIT, and the
    // retry itself, which submits held requests again when none of the process's stream requests
    // is out and fails those whose time-out has passed.
    bool Holding() const;
    void Retry();
    // Called when a request is first held, to wake that thread.
    void SetWake(std::function<void()> wake);

    // The text that tells what the limit is and how to raise it.
    std::string LimitText() const;

private:
    struct WAITING {
        const void* Tag;
        uint64_t Bytes;
        bool Stream;
        CLOCK::time_point Deadline;
        SUBMIT Submit;
        HOLD Hold;
        bool Held;
    };
    uint64_t __StreamPool() const;
    // What the process's streams may keep in flight now: the pool, or less after refusals or
    // during a turn.
    uint64_t __StreamRoom() const;
    // Every stream request still waiting is held back.
    void __MarkWaitingHeld();
    void __ShrinkAfterRefusal(uint64_t bytes);
    void __GrowAfterReturn(uint64_t bytes);
    // Starts a turn when the streams went unrefused for a period; whether one runs now.
    void __OfferTurn(uint64_t bytes, CLOCK::time_point now);
    bool __GivingTurn() const;
    bool __Fits(uint64_t bytes) const;
    // Under the lock: submits held control requests, then waiting stream requests from the front
    // while they fit; stops at a refusal, which holds the rest.
    void __Drain();
    // Under the lock: one try; the bytes count while the kernel has the request.
    OUTCOME __Place(WAITING& request, bool mayWait);
    bool __Overdue() const;
    bool __Holding() const;
    // Wakes the reaping thread when requests are held now and were not before.
    void __NoteHolding();

    mutable std::mutex m_lock;
    // Read without the lock, so that a refusal reported while submitting can name it.
    std::atomic<uint64_t> m_limit{0};
    uint64_t m_inFlight = 0;
    uint64_t m_streamInFlight = 0;
    std::deque<WAITING> m_waiting;
    // Control and event requests the kernel refused, in their order.
    std::deque<WAITING> m_held;
    // The front stream request was refused and waits for memory.
    bool m_streamRefused = false;
    // What the streams keep in flight at most while other programs take memory too.
    uint64_t m_streamCap = UINT64_MAX;
    // Shrunk since the last stream request went: one shrink for one shortage.
    bool m_shrunk = false;
    // When a stream request was last refused, and until when the turn given last runs.
    CLOCK::time_point m_lastRefusal{};
    CLOCK::time_point m_turnEnds{};
    // What the streams keep in flight at most during the turn.
    uint64_t m_turnRoom = 0;
    // A turn was given and the requests it held back have not been tried since it ended.
    bool m_turnOpen = false;
    bool m_holding = false;
    std::function<void()> m_wake;
};

}  // namespace ZvU3VDriver
