/*
 * One mutex guards the queue and both flags; callers and the worker thread wait on one condition
 * variable, so each change wakes them all to recheck.
 */
#include "BurstWriter.h"

#include <utility>

// The thread starts here, so m_thread must stay the last member: __Run uses the others at once.
CBurstWriter::CBurstWriter(size_t capacity) : m_capacity(capacity), m_thread([this] { __Run(); }) {}

CBurstWriter::~CBurstWriter() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CBurstWriter::Add(JOB job) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(job));
    m_changed.notify_all();
}

void CBurstWriter::WaitForRoom() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The running job is not counted: with capacity 8, nine queued jobs block until the worker
    // takes one.
    m_changed.wait(lock, [this] { return m_queue.size() <= m_capacity; });
}

void CBurstWriter::Finish() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

// Everything queued is done before the thread ends, so that no frame taken is lost.
void CBurstWriter::__Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
        if (m_queue.empty())
            return;
        const JOB next = std::move(m_queue.front());
        m_queue.pop_front();
        // Set under the same lock as the pop, or Finish could return while this job still runs.
        m_busy = true;
        m_changed.notify_all();
        // Unlocked so that Add never waits for a running job.
        lock.unlock();
        next();
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}
