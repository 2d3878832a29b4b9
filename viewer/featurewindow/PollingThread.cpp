/*
 * Polls node maps on a worker thread at the pace of a timer on the object's own thread. timerEvent
 * only sets the tick event; run waits for it and passes each map the milliseconds since the
 * previous pass.
 */
#include "featurewindow/PollingThread.h"

#include <chrono>

#include "mainwindow/Diagnostics.h"

CPollingThread::CPollingThread(const std::vector<GenApi::INodeMap*>& nodeMaps, QObject* parent)
    : QThread(parent), m_NodeMaps(nodeMaps) {}

CPollingThread::~CPollingThread() {
    StopTimer();
    m_StopEvent.Set();
    // Last, because a QThread must not be destroyed while running, and without the stop event this
    // wait would not end.
    wait();
}

void CPollingThread::StartTimer() {
    m_TimerInterval = 500;
    if (m_TimerId != 0) {
        killTimer(m_TimerId);
    }
    m_TimerId = startTimer(m_TimerInterval);
}

void CPollingThread::StopTimer() {
    if (m_TimerId != 0) {
        killTimer(m_TimerId);
    }
    m_TimerId = 0;
}

void CPollingThread::timerEvent(QTimerEvent*) {
    m_TickEvent.Set();
}

void CPollingThread::run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    for (;;) {
        if (m_StopEvent.Wait(0)) {
            return;
        }
        // The 50 ms limit brings the loop back to the stop check even when the timer is off.
        if (!m_TickEvent.Wait(50)) {
            continue;
        }
        const Clock::time_point now = Clock::now();
        const double elapsed = std::chrono::duration<double, std::milli>(now - start).count();
        start = now;
        for (GenApi::INodeMap* nodeMap : m_NodeMaps) {
            try {
                nodeMap->Poll(static_cast<int64_t>(elapsed));
            } catch (const std::exception& e) {
                ZV_WARNING << e.what();
            }
        }
    }
}
