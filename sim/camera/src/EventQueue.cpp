/*
 * A bounded queue between threads that push events and threads that wait for them. Wait only
 * reports that a record is there; Pop takes it and can still find the queue empty if another
 * thread was faster.
 */
#include "EventQueue.h"

#include <chrono>

namespace ZvSim {

void CEventQueue::Push(const EVENT_RECORD& record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_records.size() == CAPACITY)
        m_records.pop_front();
    m_records.push_back(record);
    m_changed.notify_all();
}

bool CEventQueue::Pop(EVENT_RECORD& record) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_records.empty())
        return false;
    record = m_records.front();
    m_records.pop_front();
    return true;
}

bool CEventQueue::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Only a cancel made after this point ends the wait, and it wins even when records are queued.
    const uint64_t cancels = m_cancels;
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return !m_records.empty() || m_cancels != cancels; });
    return !m_records.empty() && m_cancels == cancels;
}

void CEventQueue::Cancel() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_cancels;
    m_changed.notify_all();
}

void CEventQueue::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

}  // namespace ZvSim
