// Decides when the next frame is due: acquisition running, frame count, frame-rate
// limit and software triggers. Hands out block ids. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ZvSim {

class CFrameClock {
public:
    static constexpr uint32_t ENDLESS = 0;

    void Start(uint32_t frameCount);  // ENDLESS or the frames before it stops itself
    void Stop();
    void Configure(double rateHz, bool triggerMode);  // rate 0: no limit
    void Trigger();
    void Cancel();  // wakes every waiter now, which then returns false
    void Restart(); // stopped, block ids from 1 again

    // Waits up to timeoutMs for a due frame. lastFrame tells that the frame count ended
    // the acquisition with this frame.
    bool WaitNext(uint32_t timeoutMs, uint64_t& blockId, bool& lastFrame);

private:
    using CLOCK = std::chrono::steady_clock;
    bool __IsDue(CLOCK::time_point now, CLOCK::time_point& wakeAt) const;
    void __Consume(CLOCK::time_point now, uint64_t& blockId, bool& lastFrame);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false;
    uint32_t m_remaining = ENDLESS;
    uint64_t m_triggers = 0;
    double m_rateHz = 0;
    bool m_triggerMode = false;
    CLOCK::time_point m_nextDue;
    uint64_t m_nextBlockId = 1;
    uint64_t m_stops = 0;
    uint64_t m_cancels = 0;
};

}  // namespace ZvSim
