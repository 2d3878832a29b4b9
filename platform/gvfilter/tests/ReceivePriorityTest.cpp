// The receive thread's real-time priority: taken where the system allows it, given back while a
// flood keeps the thread busy (so that it cannot starve the host), and taken again once calm.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "ReceivePriority.h"

using namespace ZvGvFilter;

namespace {

constexpr int64_t WINDOW = CReceivePriority::WINDOW_NS;

// Runs `body` on a thread of its own, which ends with its scheduling: the test's thread keeps its own.
template <typename BODY>
void OnThreadOfItsOwn(BODY body) {
    std::thread thread(body);
    thread.join();
}

bool DropRightToRaise() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct rights[2] = {};
    if (syscall(SYS_capget, &header, rights) != 0) return false;
    rights[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    return syscall(SYS_capset, &header, rights) == 0;
}

TEST(ReceivePriority, BusyThreadGoesBackToTheNormalPolicyAndUpWhenCalm) {
    OnThreadOfItsOwn([] {
        CReceivePriority priority;
        if (!priority.Raised()) {
            EXPECT_EQ(SCHED_OTHER, sched_getscheduler(0));
            return;  // not allowed here: the Watch must then leave the thread alone, as below
        }
        EXPECT_EQ(SCHED_FIFO, sched_getscheduler(0));
        int64_t now = 1000, cpu = 0;
        priority.Watch(now, cpu);
        priority.Watch(now += WINDOW / 2, cpu += WINDOW / 2);
        EXPECT_TRUE(priority.Raised()) << "looked at once a window";
        priority.Watch(now += WINDOW / 2, cpu += WINDOW / 4);
        EXPECT_FALSE(priority.Raised()) << "three quarters busy over the window";
        EXPECT_EQ(SCHED_OTHER, sched_getscheduler(0));
        priority.Watch(now += WINDOW, cpu += WINDOW / 3);
        EXPECT_FALSE(priority.Raised()) << "a third busy is not calm yet";
        priority.Watch(now += WINDOW, cpu += WINDOW / 10);
        EXPECT_TRUE(priority.Raised());
        EXPECT_EQ(SCHED_FIFO, sched_getscheduler(0));
        priority.Watch(now += WINDOW, cpu += WINDOW / 3);
        EXPECT_TRUE(priority.Raised()) << "a steady stream's third of a processor keeps the priority";
    });
}

TEST(ReceivePriority, WithoutTheRightTheThreadStaysAsItWas) {
    OnThreadOfItsOwn([] {
        rlimit realtime{};
        if (getrlimit(RLIMIT_RTPRIO, &realtime) != 0 || realtime.rlim_cur > 0)
            GTEST_SKIP() << "real-time priorities are open to every thread here";
        if (getuid() == 0 && !DropRightToRaise()) GTEST_SKIP() << "the right to raise cannot be dropped";
        CReceivePriority priority;
        EXPECT_FALSE(priority.Raised());
        int64_t now = 1000, cpu = 0;
        for (int window = 0; window < 3; ++window) priority.Watch(now += WINDOW, cpu += 0);
        EXPECT_FALSE(priority.Raised());
        EXPECT_EQ(SCHED_OTHER, sched_getscheduler(0));
    });
}

}  // namespace
