// Writes a burst's files behind the processing thread, so that it keeps the camera's pace: the
// writes wait in a queue of a few frames and one thread does them in order. A caller queues
// without waiting, in the order it decides under its own locks, and waits for room afterwards,
// outside them.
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

    // Queues a job after those queued, whatever their number.
    void Add(JOB job);
    // Waits while more jobs than the capacity are queued.
    void WaitForRoom();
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
