// Frames per second of one stage of the live view (camera delivery or display), updated by the
// window's 500 ms timer. A stage that stops delivering decays towards 0 instead of keeping its
// last rate.
#pragma once

#include <cstdint>
#include <mutex>

#include "childwindow/DispTime.h"

class CFrameRateCounter {
public:
    explicit CFrameRateCounter(CDispTime::NowFunction now = &CDispTime::Clock::now) : m_stopwatch(now) {}

    void Reset();
    void ResetRate();
    void CountFrame();
    void Update();
    double GetFps();
    uint64_t GetTotal();

private:
    void __ResetRate();

    uint64_t m_framesSinceUpdate = 0;
    double m_lastUpdate = 0;  // ms on the stopwatch
    double m_lastFrame = 0;   // ms on the stopwatch
    double m_measuredFps = 0;
    double m_fps = 0;
    uint64_t m_total = 0;
    CDispTime m_stopwatch;
    std::mutex m_lock;
};
