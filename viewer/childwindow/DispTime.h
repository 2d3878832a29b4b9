// A stopwatch on the monotonic clock. Tests hand in a clock of their own to time the throttle
// and the frame rates without sleeping.
#pragma once

#include <chrono>

class CDispTime {
public:
    using Clock = std::chrono::steady_clock;
    using NowFunction = Clock::time_point (*)();

    explicit CDispTime(NowFunction now = &Clock::now) : m_now(now), m_start(now()) {}

    void Start() { m_start = m_now(); }
    void Restart() { m_start = m_now(); }
    // Milliseconds since the last Start or Restart.
    double Elapsed() const { return std::chrono::duration<double, std::milli>(m_now() - m_start).count(); }

private:
    NowFunction m_now;
    Clock::time_point m_start;
};
