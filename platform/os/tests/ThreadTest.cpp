/*
 * Runs threads made directly with CreateThread and threads owned by a CThread, which holds one at
 * a time. The routines take a void pointer and return the exit code; those that must stay alive
 * wait for an event that the test sets before it joins them. The test of refused priorities runs
 * in a child process, because it gives up its privileges for good.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "TestHandles.h"
#include "os/Thread.h"

using namespace ZvOS;
using GenICam::Client::CThread;

namespace {

// Atomic because the started threads add to it while the test reads it; a test that counts runs
// sets it to 0 first.
std::atomic<int> g_runs{0};

// The parameter comes back as the exit code, so a thread started with 7 must end with 7.
DWORD CountRun(void* parameter) {
    ++g_runs;
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter));
}

// Runs until its event is set.
DWORD WaitForEvent(void* event) {
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResumeAndItsHandleSignalsTheEnd) {
    g_runs = 0;
    DWORD id = 0;
    CHandle thread(CreateThread(nullptr, 0, CountRun, reinterpret_cast<void*>(7), CREATE_SUSPENDED, &id));
    ASSERT_TRUE(thread);
    EXPECT_NE(0u, id);
    // The wait has to run out: a suspended thread neither ends nor touches the counter.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread.get(), 30));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(259u, code) << "STILL_ACTIVE";
    EXPECT_EQ(0, g_runs.load());

    // The result is the suspend count before the call: 1 here, which lets the thread start, and 0
    // below for a thread that is no longer suspended.
    EXPECT_EQ(1u, ResumeThread(thread.get()));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), INFINITE));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread.get(), 0)) << "an ended thread stays signalled";
    EXPECT_EQ(1, g_runs.load());
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(7u, code);
    EXPECT_EQ(0u, ResumeThread(thread.get()));
}

TEST(Thread, PriorityIsRememberedEvenWhenTheSystemRefusesIt) {
    CHandle stop = MakeEvent(true);
    CHandle thread(CreateThread(nullptr, 0, WaitForEvent, stop.get(), 0, nullptr));
    EXPECT_TRUE(SetThreadPriority(thread.get(), THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(THREAD_PRIORITY_TIME_CRITICAL, GetThreadPriority(thread.get()));
    EXPECT_FALSE(SetThreadPriority(thread.get(), 7)) << "not a Windows priority level";
    // Without this the thread would never return, and the unlimited wait below would hang.
    SetEvent(stop.get());
    WaitForSingleObject(thread.get(), INFINITE);
}

TEST(CThread, RefusesNullRoutineAndASecondThreadWhileOneRuns) {
    CThread thread;
    EXPECT_FALSE(thread.Create(nullptr, nullptr, THREAD_PRIORITY_NORMAL, 8));
    EXPECT_FALSE(thread.IsRunning());

    CHandle stop = MakeEvent(true);
    ASSERT_TRUE(thread.Create(stop.get(), WaitForEvent, THREAD_PRIORITY_NORMAL, 8));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_NE(0u, thread.GetThreadId());
    EXPECT_FALSE(thread.Create(stop.get(), WaitForEvent, THREAD_PRIORITY_NORMAL, 8));

    SetEvent(stop.get());
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(0u, thread.GetThreadId());
}

TEST(CThread, JoinWithoutAThreadReturnsAndAnEndedThreadMayBeReplaced) {
    CThread thread;
    thread.Join();

    g_runs = 0;
    ASSERT_TRUE(thread.Create(nullptr, CountRun, THREAD_PRIORITY_NORMAL, 8));
    // Waits for the end without joining, so that the next Create meets a thread that has ended but
    // is still held.
    while (thread.IsRunning())
        Sleep(1);
    ASSERT_TRUE(thread.Create(nullptr, CountRun, THREAD_PRIORITY_NORMAL, 8)) << "the ended thread is joined first";
    thread.Join();
    EXPECT_EQ(2, g_runs.load());
}

// What an event watcher does: its thread asks whether it runs on the watcher's own thread (a close
// from inside its callback must not join itself) while the owner, on another thread, joins it.
struct SELF_CHECK {
    // Must be set before Create, as the routine reads it as soon as it runs.
    CThread* Thread;
    std::atomic<bool> FoundItself{false};
    std::atomic<bool> Go{false};
};

DWORD CheckItselfThenEnd(void* parameter) {
    auto* check = static_cast<SELF_CHECK*>(parameter);
    // This holds only if the CThread stores the id before its routine gets going; a later store
    // would make the thread miss itself.
    check->FoundItself = check->Thread->GetThreadId() == GenICam::Client::GetCurrentThreadId();
    while (!check->Go)
        Sleep(0);
    return 0;
}

TEST(CThread, ItsThreadFindsItselfAndOthersAskWhileTheOwnerJoins) {
    CThread thread;
    SELF_CHECK check;
    check.Thread = &thread;
    ASSERT_TRUE(thread.Create(&check, CheckItselfThenEnd, THREAD_PRIORITY_NORMAL, 8));
    std::atomic<bool> joined{false};
    // The answers are thrown away; what counts is that asking goes on while two other threads
    // join.
    std::thread asker([&] {
        while (!joined) {
            thread.IsRunning();
            thread.GetThreadId();
        }
    });
    std::thread secondJoiner([&] { thread.Join(); });
    // The routine loops until this is set, so it must come before the join on this thread.
    check.Go = true;
    thread.Join();
    secondJoiner.join();
    // Set after both joins, so that the asker overlaps them from start to finish.
    joined = true;
    asker.join();
    EXPECT_TRUE(check.FoundItself) << "the id is known before the thread runs";
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(0u, thread.GetThreadId());
}

void Increment(void* counter) {
    ++*static_cast<std::atomic<int>*>(counter);
}

TEST(CThread, CallThreadRoutineCallsTheRecordsFunction) {
    std::atomic<int> counter{0};
    // The record and the counter live on this stack, so the thread must be joined before they go
    // out of scope.
    GenICam::Client::THREAD_ROUTINE_RECORD record{Increment, &counter};
    CThread thread;
    ASSERT_TRUE(thread.Create(&record, GenICam::Client::CallThreadRoutine, THREAD_PRIORITY_NORMAL, 8));
    thread.Join();
    EXPECT_EQ(1, counter.load());
    EXPECT_EQ(0u, GenICam::Client::CallThreadRoutine(nullptr));
}

// Without privilege (an unprivileged user with no real-time allowance) the time-critical
// acquisition thread still starts; only its real-time priority is refused.
void RunTimeCriticalThreadWithoutPrivilege() {
    // The limit alone does not bind root, so the user is changed as well. Each failing step leaves
    // with its own code, 10 to 14, which tells the parent where it stopped.
    rlimit none{0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    if (geteuid() == 0 && setuid(65534) != 0)
        _exit(10);
    if (GenICam::Client::EnableIncreaseBasePriorityPrivilege())
        _exit(11);
    g_runs = 0;
    CHandle stop = MakeEvent(true);
    CThread thread;
    if (!thread.Create(stop.get(), WaitForEvent, THREAD_PRIORITY_TIME_CRITICAL, 25))
        _exit(12);
    CHandle other(CreateThread(nullptr, 0, WaitForEvent, stop.get(), 0, nullptr));
    // The error is looked at only when the call has returned false, so it belongs to that call.
    if (GenICam::Client::SetNtThreadPriority(other.get(), 25) || GetLastError() != ERROR_ACCESS_DENIED)
        _exit(13);
    if (!thread.IsRunning())
        _exit(14);
    SetEvent(stop.get());
    thread.Join();
    WaitForSingleObject(other.get(), INFINITE);
    other.reset();
    _exit(0);
}

TEST(CThreadDeathTest, RefusedRealTimePriorityDoesNotFailTheThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The changed user and limit end with the child process, and the other tests keep theirs.
    EXPECT_EXIT(RunTimeCriticalThreadWithoutPrivilege(), ::testing::ExitedWithCode(0), "");
}

TEST(CThread, AbsolutePriorityOutOfRangeIsRefused) {
    CHandle stop = MakeEvent(true);
    CHandle thread(CreateThread(nullptr, 0, WaitForEvent, stop.get(), 0, nullptr));
    // These values are refused as parameters, whereas 25 in the test above gets as far as the
    // check of privileges.
    for (int priority : {0, 32, -1}) {
        EXPECT_FALSE(GenICam::Client::SetNtThreadPriority(thread.get(), priority)) << priority;
        EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    }
    SetEvent(stop.get());
    WaitForSingleObject(thread.get(), INFINITE);
}

}  // namespace
