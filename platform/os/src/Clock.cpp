/*
 * Builds Windows-style time values and sleeps from POSIX clocks. Absolute file times come from
 * CLOCK_REALTIME shifted to the 1601 epoch, while tick counts come from CLOCK_MONOTONIC, which
 * setting the wall clock does not move.
 */
#include "Clock.h"

#include <cerrno>
#include <ctime>
#include <sched.h>
#include <unistd.h>

namespace ZvOS {

namespace {

int64_t SystemTime100ns() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return EPOCH_DIFFERENCE_100NS + static_cast<int64_t>(now.tv_sec) * 10000000LL + now.tv_nsec / 100;
}

}  // namespace

CLOCK::time_point DueTimeToSteady(int64_t dueTime100ns) {
    // A due time of -10000000 becomes 10000000 units, one second from now. An absolute one is
    // measured against the wall clock once, so later clock changes do not move the result.
    const int64_t fromNow100ns = dueTime100ns < 0 ? -dueTime100ns : dueTime100ns - SystemTime100ns();
    return CLOCK::now() + std::chrono::nanoseconds(fromNow100ns * 100);
}

void GetSystemTimeAsFileTime(FILETIME* fileTime) {
    const uint64_t now = static_cast<uint64_t>(SystemTime100ns());
    fileTime->dwLowDateTime = static_cast<DWORD>(now);
    fileTime->dwHighDateTime = static_cast<DWORD>(now >> 32);
}

ULONGLONG GetTickCount64() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

DWORD GetTickCount() {
    // Keeps the low 32 bits, so the count wraps to 0 after about 49.7 days.
    return static_cast<DWORD>(GetTickCount64());
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;)
            pause();
    }
    timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep leaves the unslept time in rest, so the loop goes on with the
    // remainder only.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

}  // namespace ZvOS
