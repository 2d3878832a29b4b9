#include "TimerThread.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <system_error>

namespace GenICam {
namespace Client {

namespace {

// The heartbeat must not starve behind busy consumer threads; where real-time scheduling is not
// allowed the thread simply keeps its normal priority.
void RaisePriority(std::thread& thread) {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    (void)pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
}

}  // namespace

CTimerThread::~CTimerThread() { Stop(); }

bool CTimerThread::Start(int32_t periodMs, CALLBACK callback, void* user) {
    if (periodMs < 0 || callback == nullptr) return false;
    std::lock_guard<std::mutex> startStop(m_startStopLock);
    __Stop();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_periodMs = periodMs < MIN_PERIOD_MS ? MIN_PERIOD_MS : periodMs;
        m_callback = callback;
        m_user = user;
        m_stopping = false;
        m_armed = true;
        m_dueNow = true;  // the first call comes at once
    }
    try {
        m_thread = std::thread(&CTimerThread::__Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    RaisePriority(m_thread);
    return true;
}

void CTimerThread::Stop() {
    std::lock_guard<std::mutex> startStop(m_startStopLock);
    __Stop();
}

void CTimerThread::__Stop() {
    if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// A call in progress may still touch the camera: the caller (an upgrade about to restart it)
// waits for its end. From the callback itself there is nothing to wait for.
void CTimerThread::CancelTimer() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_armed = false;
    m_dueNow = false;
    if (m_calling && m_callingThread == std::this_thread::get_id()) return;
    m_wake.wait(lock, [this] { return !m_calling; });
}

bool CTimerThread::SetTimer() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_armed) m_dueNow = true;
        m_armed = true;
    }
    m_wake.notify_all();
    return true;
}

int32_t CTimerThread::GetPeriod() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_periodMs;
}

void CTimerThread::__Run() {
    while (__WaitForTick()) {
        m_callback(m_user);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_calling = false;
        }
        m_wake.notify_all();
    }
}

bool CTimerThread::__WaitForTick() {
    std::unique_lock<std::mutex> lock(m_lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_periodMs);
    for (;;) {
        // The first call comes even when a stop follows the start at once.
        if (m_armed && m_dueNow) break;
        if (m_stopping) return false;
        if (!m_armed) {
            m_wake.wait(lock);
        } else if (m_wake.wait_until(lock, deadline) == std::cv_status::timeout && m_armed && !m_stopping) {
            break;
        }
    }
    m_dueNow = false;
    m_calling = true;
    m_callingThread = std::this_thread::get_id();
    return true;
}

}  // namespace Client
}  // namespace GenICam
