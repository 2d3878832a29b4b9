// Writes a burst's files behind the processing thread, so that it keeps the camera's pace: the
// writes wait in a queue of a few frames (the caller waits only while it is full) and one thread
// does them in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CBurstWriter {
public:
    // A write; it reports its own failure.
    using JOB = std::function<void()>;

    explicit CBurstWriter(size_t capacity);
    // Does everything queued first.
    ~CBurstWriter();
    CBurstWriter(const CBurstWriter&) = delete;
    CBurstWriter& operator=(const CBurstWriter&) = delete;

    // Queues a write, waiting while the queue is full.
    void Add(JOB job);
    // Queues a job after the writes, whatever their number: for the GUI thread, which never waits
    // for the disk.
    void AddWithoutWaiting(JOB job);
    // Waits until everything queued is done.
    void Finish();

private:
    void __Run();

    const size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<JOB> m_queue;  // m_mutex
    bool m_busy = false;      // m_mutex: a job taken from the queue runs
    bool m_stopping = false;  // m_mutex
    std::thread m_thread;
};
