// The calling thread at the receiving threads' priority (time critical: nice -20, where the system
// allows raising it) for the guard's life. A loop compared with a producer's or the library's
// receiving thread runs alike, or on a busy machine the comparison measures the scheduler.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace ZvBench {

class CReceivingPriority {
public:
    CReceivingPriority() : m_Before(getpriority(PRIO_PROCESS, gettid())) {
        setpriority(PRIO_PROCESS, gettid(), kTimeCriticalNice);
    }
    ~CReceivingPriority() { setpriority(PRIO_PROCESS, gettid(), m_Before); }
    CReceivingPriority(const CReceivingPriority&) = delete;
    CReceivingPriority& operator=(const CReceivingPriority&) = delete;

private:
    static constexpr int kTimeCriticalNice = -20;
    int m_Before;
};

}  // namespace ZvBench
