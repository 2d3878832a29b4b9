// The receive thread's scheduling. It stands in for work a driver does in the kernel, ahead of
// every thread: on a busy host a thread of the normal policy, even at nice -20, was kept off the
// processor for tens of milliseconds, and a block's delivery with it. So it asks for the
// real-time priority the stream's acquisition thread has, where the system allows it. Datagrams
// decide how busy the thread is, though, and a flood (a camera at the wrong port, a hostile
// sender) would then starve the host's other threads: while the thread has used more than half
// a processor over the last window it is put back to the normal policy, and raised again once
// it is calm.
#pragma once

#include <cstdint>

namespace ZvGvFilter {

class CReceivePriority {
public:
    static constexpr int64_t WINDOW_NS = 100 * 1000 * 1000;

    // Raises the calling thread where the system allows it.
    CReceivePriority();
    // `nowNs` monotonic, `cpuNs` the thread's own processor time; looked at once a window.
    void Watch(int64_t nowNs, int64_t cpuNs);
    // Both on the calling thread, by default.
    void Watch();
    bool Raised() const { return m_raised; }

private:
    bool __Apply(bool raise);
    bool __WindowEnded(int64_t nowNs) const;

    bool m_allowed = false;
    bool m_raised = false;
    int64_t m_windowStart = -1;
    int64_t m_cpuAtStart = 0;
};

}  // namespace ZvGvFilter
