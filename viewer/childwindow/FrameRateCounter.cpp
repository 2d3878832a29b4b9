#include "childwindow/FrameRateCounter.h"

void CFrameRateCounter::Reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    __ResetRate();
    m_total = 0;
}

void CFrameRateCounter::ResetRate() {
    std::lock_guard<std::mutex> lock(m_lock);
    __ResetRate();
}

void CFrameRateCounter::CountFrame() {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_framesSinceUpdate;
    ++m_total;
    m_lastFrame = m_stopwatch.Elapsed();
}

void CFrameRateCounter::Update() {
    std::lock_guard<std::mutex> lock(m_lock);
    const double span = m_lastFrame - m_lastUpdate;
    if (span > 0) {
        m_measuredFps = m_fps = m_framesSinceUpdate * 1000.0 / span;
        m_framesSinceUpdate = 0;
        m_lastUpdate = m_lastFrame;
        return;
    }
    if (m_fps == 0) {
        return;
    }
    // No frame since the last update: once the silence is clearly longer than one frame
    // interval, report the rate that one frame in that silence would mean.
    const double silence = m_stopwatch.Elapsed() - m_lastUpdate;
    if (silence > 2000) {
        m_fps = 0;
    } else if (silence > 1.5 * (1000.0 / m_fps)) {
        m_fps = 1000.0 / silence;
    }
}

double CFrameRateCounter::GetFps() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fps;
}

uint64_t CFrameRateCounter::GetTotal() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_total;
}

void CFrameRateCounter::__ResetRate() {
    m_framesSinceUpdate = 0;
    m_lastUpdate = m_lastFrame = m_measuredFps = m_fps = 0;
    m_stopwatch.Restart();
}
