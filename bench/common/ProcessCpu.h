// The CPU time the whole process has used so far, user and system, for CPU-per-second figures.
#pragma once

#include <sys/resource.h>

namespace ZvBench {

inline double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

inline double ProcessCpuSeconds() { return CpuSeconds(RUSAGE_SELF); }

// The calling thread's alone.
inline double ThreadCpuSeconds() { return CpuSeconds(RUSAGE_THREAD); }

}  // namespace ZvBench
