// Device events waiting for the transport, oldest first; the oldest is dropped when full.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "sim/SimCamera.h"

namespace ZvSim {

class CEventQueue {
public:
    static constexpr size_t CAPACITY = 1024;

    void Push(const EVENT_RECORD& record);
    bool Pop(EVENT_RECORD& record);
    bool Wait(uint32_t timeoutMs);  // true once a record is queued
    void Cancel();                  // wakes every waiter now, which then returns false
    void Clear();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<EVENT_RECORD> m_records;
    uint64_t m_cancels = 0;
};

}  // namespace ZvSim
