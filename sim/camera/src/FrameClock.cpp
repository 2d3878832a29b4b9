/*
 * Paces frames for threads blocked in WaitNext. Control calls change the state under one mutex and
 * wake the waiters, which then test again whether a frame is due. Taking a frame uses up a trigger
 * or moves the next due time, and hands out the block id in the same locked step, so two waiters
 * cannot get the same frame.
 */
#include "FrameClock.h"

#include <algorithm>

namespace ZvSim {

void CFrameClock::Start(uint32_t frameCount) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = true;
    m_remaining = frameCount;
    m_triggers = 0;
    // The first frame is due at once, whatever the rate limit.
    m_nextDue = CLOCK::now();
    m_changed.notify_all();
}

void CFrameClock::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    ++m_stops;
    m_changed.notify_all();
}

void CFrameClock::Configure(double rateHz, bool triggerMode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rateHz = rateHz;
    m_triggerMode = triggerMode;
    m_changed.notify_all();
}

void CFrameClock::Trigger() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running || !m_triggerMode)
        return;  // a trigger outside trigger mode or acquisition is lost, as on a camera
    ++m_triggers;
    m_changed.notify_all();
}

void CFrameClock::Cancel() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_cancels;
    m_changed.notify_all();
}

void CFrameClock::Restart() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    ++m_stops;
    m_nextBlockId = 1;
    m_changed.notify_all();
}

bool CFrameClock::__IsDue(CLOCK::time_point now, CLOCK::time_point& wakeAt) const {
    if (!m_running)
        return false;
    if (m_triggerMode)
        return m_triggers > 0;
    if (m_rateHz > 0 && now < m_nextDue) {
        // Shortens the sleep to the due time if that comes before the caller's deadline.
        wakeAt = std::min(wakeAt, m_nextDue);
        return false;
    }
    return true;
}

void CFrameClock::__Consume(CLOCK::time_point now, uint64_t& blockId, bool& lastFrame) {
    if (m_triggerMode)
        --m_triggers;
    if (m_rateHz > 0) {
        const auto period = std::chrono::duration_cast<CLOCK::duration>(std::chrono::duration<double>(1.0 / m_rateHz));
        // At 10 Hz, a frame due at 100 ms but taken at 250 ms makes the next one due at max(200,
        // 250) = 250 ms.
        m_nextDue = std::max(m_nextDue + period, now);  // late frames do not build up a burst
    }
    blockId = m_nextBlockId++;
    // ENDLESS is tested first so that it is never counted down. A count of 3 goes 2, 1, 0, and the
    // third frame is the last.
    lastFrame = m_remaining != ENDLESS && --m_remaining == 0;
    if (lastFrame)
        m_running = false;
}

bool CFrameClock::WaitNext(uint32_t timeoutMs, uint64_t& blockId, bool& lastFrame) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t cancels = m_cancels;
    // Counting stops lets a waiter notice a Stop even when a Start follows before it wakes, which
    // m_running alone would hide.
    const uint64_t stops = m_stops;
    const CLOCK::time_point deadline = CLOCK::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m_cancels != cancels || m_stops != stops)
            return false;
        const CLOCK::time_point now = CLOCK::now();
        CLOCK::time_point wakeAt = deadline;
        if (__IsDue(now, wakeAt)) {
            __Consume(now, blockId, lastFrame);
            return true;
        }
        // Tested after the due check, so a timeout of 0 still takes a frame that is ready.
        if (now >= deadline)
            return false;
        m_changed.wait_until(lock, wakeAt);
    }
}

}  // namespace ZvSim
