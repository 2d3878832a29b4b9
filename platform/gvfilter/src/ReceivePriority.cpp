#include "ReceivePriority.h"

#include <pthread.h>
#include <sched.h>
#include <ctime>

namespace ZvGvFilter {

namespace {

// The acquisition thread's absolute priority 25 comes out as this.
constexpr int REALTIME_PRIORITY = 10;

int64_t ClockNs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

CReceivePriority::CReceivePriority() { m_allowed = __Apply(true); }

bool CReceivePriority::__Apply(bool raise) {
    sched_param parameter{};
    parameter.sched_priority = raise ? REALTIME_PRIORITY : 0;
    if (pthread_setschedparam(pthread_self(), raise ? SCHED_FIFO : SCHED_OTHER, &parameter) != 0) return false;
    m_raised = raise;
    return true;
}

bool CReceivePriority::__WindowEnded(int64_t nowNs) const {
    return m_allowed && (m_windowStart < 0 || nowNs - m_windowStart >= WINDOW_NS);
}

// The thread's processor time is a system call, the monotonic clock is not: the first is read
// only once a window ends.
void CReceivePriority::Watch() {
    const int64_t now = ClockNs(CLOCK_MONOTONIC);
    if (__WindowEnded(now)) Watch(now, ClockNs(CLOCK_THREAD_CPUTIME_ID));
}

void CReceivePriority::Watch(int64_t nowNs, int64_t cpuNs) {
    if (!__WindowEnded(nowNs)) return;
    const bool started = m_windowStart >= 0;
    if (started) {
        const int64_t busy = cpuNs - m_cpuAtStart, window = nowNs - m_windowStart;
        if (m_raised && busy * 2 > window) __Apply(false);
        else if (!m_raised && busy * 4 < window) __Apply(true);
    }
    m_windowStart = nowNs;
    m_cpuAtStart = cpuNs;
}

}  // namespace ZvGvFilter
