// The kernel's usbfs memory limit: the buffer bytes of all usbfs transfers in flight on the
// machine must stay within /sys/module/usbcore/parameters/usbfs_memory_mb (0: no limit), or
// submissions fail with ENOMEM. The process keeps its own transfers within it: stream requests
// share what is left after room for control and event transfers, and a stream request that does
// not fit waits, in submission order, until earlier ones were reaped.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ZvU3VDriver {

class CUsbfsMemoryBudget {
public:
    // Submits a waiting request; true when the kernel took it (its bytes stay counted).
    using SUBMIT = std::function<bool()>;

    // What the kernel counts beyond the buffer for each request (its own records), rounded up.
    static constexpr uint64_t REQUEST_OVERHEAD = 512;

    // Reads the limit again: it may be changed while the system runs.
    void ReadLimit();
    // Bytes; 0 means no limit.
    uint64_t Limit() const;
    // Requests of `requestSize` bytes that one of `cameras` open cameras may keep in flight,
    // at most `wanted`.
    uint32_t StreamRequests(uint32_t cameras, uint32_t requestSize, uint32_t wanted) const;

    // Runs `submit` now when the request fits and none waits before it, else queues it.
    void SubmitStream(const void* tag, uint64_t bytes, SUBMIT submit);
    // Control and event requests are only counted: they use the room kept for them.
    void Take(uint64_t bytes);
    // A request came back from the kernel; waiting stream requests that fit now are submitted.
    void Give(uint64_t bytes, bool stream);
    // Takes the waiting requests the caller picks off the queue and returns their tags.
    std::vector<const void*> Withdraw(const std::function<bool(const void*)>& pick);

    // The text that tells what the limit is and how to raise it.
    std::string LimitText() const;

private:
    struct WAITING {
        const void* Tag;
        uint64_t Bytes;
        SUBMIT Submit;
    };
    uint64_t __StreamPool() const;
    bool __Fits(uint64_t bytes) const;
    // Under the lock: submits waiting requests from the front while they fit.
    void __Drain();

    mutable std::mutex m_lock;
    // Read without the lock, so that a refusal reported while submitting can name it.
    std::atomic<uint64_t> m_limit{0};
    uint64_t m_inFlight = 0;
    uint64_t m_streamInFlight = 0;
    std::deque<WAITING> m_waiting;
};

}  // namespace ZvU3VDriver
