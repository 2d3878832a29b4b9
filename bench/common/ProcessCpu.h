// The CPU time the whole process has used so far, user and system, for CPU-per-second figures.
#pragma once

#include <sys/resource.h>

namespace ZvBench {

inline double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace ZvBench
