/*
 * Waits on events and timers, singly and together, and checks which object satisfies a wait and
 * whose signal the wait takes away. Checking a signal is itself a wait with timeout 0, so on an
 * auto-reset object a successful check also clears it, and the steps within a test depend on their
 * order. Where a wait must be woken from outside, a second thread sets the object after a short
 * sleep.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TestHandles.h"

using namespace ZvOS;

namespace {

// One auto-reset and one manual-reset event, waited on together.
class CTwoEvents : public ::testing::Test {
protected:
    CHandle m_auto = MakeEvent(false);
    CHandle m_manual = MakeEvent(true);
    // Copies the raw handles, so it must stay below the two members that own them; members are
    // initialised in the order of their declaration.
    HANDLE m_both[2] = {m_auto.get(), m_manual.get()};

    // Returns at once. A true answer for an auto-reset event uses up its signal, so a second call
    // gives false.
    bool IsSignalled(const CHandle& event) { return WaitForSingleObject(event.get(), 0) == WAIT_OBJECT_0; }
};

TEST_F(CTwoEvents, WaitAnyGivesTheIndexAndConsumesOnlyThatAutoResetEvent) {
    SetEvent(m_manual.get());
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(2, m_both, FALSE, 0));
    EXPECT_TRUE(IsSignalled(m_manual)) << "a manual-reset event stays signalled";

    SetEvent(m_auto.get());
    // Both events are signalled here, the manual-reset one still from the step above.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, m_both, FALSE, 0)) << "the lowest index wins";
    EXPECT_FALSE(IsSignalled(m_auto)) << "the auto-reset event that satisfied the wait is consumed";
}

TEST_F(CTwoEvents, WaitAnyLeavesALaterAutoResetEventAlone) {
    // The order is turned round, so the manual-reset event at index 0 answers and the auto-reset
    // one at index 1 must keep its signal.
    HANDLE manualFirst[2] = {m_manual.get(), m_auto.get()};
    SetEvent(m_manual.get());
    SetEvent(m_auto.get());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, manualFirst, FALSE, 0));
    EXPECT_TRUE(IsSignalled(m_auto)) << "only the object that satisfied the wait is consumed";
}

TEST_F(CTwoEvents, WaitAllNeedsBothAndConsumesNothingUntilThen) {
    SetEvent(m_auto.get());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, m_both, TRUE, 20));
    EXPECT_TRUE(IsSignalled(m_auto)) << "a wait-all that timed out took no signal";

    // The check above took the signal, so the event must be set again before both can be ready.
    SetEvent(m_auto.get());
    SetEvent(m_manual.get());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, m_both, TRUE, 0));
    EXPECT_FALSE(IsSignalled(m_auto));
    EXPECT_TRUE(IsSignalled(m_manual));
}

TEST_F(CTwoEvents, WaitAllWakesWhenTheLastOneIsSetByAnotherThread) {
    SetEvent(m_manual.get());
    std::thread setter([this] {
        Sleep(20);
        SetEvent(m_auto.get());
    });
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, m_both, TRUE, INFINITE));
    setter.join();
}

TEST_F(CTwoEvents, ResetEventClearsAManualResetEvent) {
    SetEvent(m_manual.get());
    ResetEvent(m_manual.get());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, m_both, FALSE, 0));
}

TEST_F(CTwoEvents, WaitAllRefusesTheSameObjectTwice) {
    HANDLE twice[2] = {m_auto.get(), m_auto.get()};
    // The event is not signalled, so a call that accepted the pair would give WAIT_TIMEOUT instead
    // of WAIT_FAILED.
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(2, twice, TRUE, 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

TEST(WaitCount, ZeroOrTooManyHandlesFail) {
    CHandle event = MakeEvent(true, true);
    // The event starts signalled and stays so, which lets the largest valid count succeed at once.
    // The same handle may fill all places because these are wait-any calls; wait-all refuses
    // repeats.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event.get());
    for (DWORD count : {0u, MAXIMUM_WAIT_OBJECTS + 1}) {
        EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(count, many.data(), FALSE, 0));
        EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    }
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0));
}

// How many of several waiting threads one SetEvent releases.
int WokenBySet(bool manualReset) {
    const int waiters = 3;
    CHandle event = MakeEvent(manualReset);
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i)
        threads.emplace_back([&] {
            // The limit of 300 ms ends the waiters that the event did not release, so the joins
            // below come back in both cases.
            if (WaitForSingleObject(event.get(), 300) == WAIT_OBJECT_0)
                ++woken;
        });
    // Gives the threads time to reach their wait before the single SetEvent.
    Sleep(50);
    SetEvent(event.get());
    for (auto& thread : threads)
        thread.join();
    return woken;
}

TEST(EventReset, AutoResetReleasesOneWaiterManualResetReleasesAll) {
    // An auto-reset event lets one of the three through and clears itself; a manual-reset one
    // stays set for all three.
    EXPECT_EQ(1, WokenBySet(false));
    EXPECT_EQ(3, WokenBySet(true));
}

TEST(EventReset, InitiallySignalledAutoResetEventSatisfiesOneWait) {
    CHandle event = MakeEvent(false, true);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event.get(), 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event.get(), 0));
}

class CTimer : public ::testing::Test {
protected:
    CHandle Make(bool manualReset) { return CHandle(CreateWaitableTimer(nullptr, manualReset, nullptr)); }
    // Due times count in steps of 100 ns, and a negative one is relative to now: 200 * MS is
    // -2000000, which is 200 ms from now.
    static constexpr int64_t MS = -10000;  // one millisecond, relative
};

TEST_F(CTimer, RelativeDueTimeSignalsOnceAndAutoResets) {
    CHandle timer = Make(false);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(timer.get(), 0)) << "a timer never set is not signalled";
    ASSERT_TRUE(SetWaitableTimer(timer.get(), 200 * MS, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(timer.get(), 0));
    // The 5000 ms only bound a failing run; the timer should end the wait after about 200 ms.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(timer.get(), 5000));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(timer.get(), 60)) << "without a period it fires once";
}

TEST_F(CTimer, PeriodSignalsAgainAndAgain) {
    CHandle timer = Make(false);
    ASSERT_TRUE(SetWaitableTimer(timer.get(), 10 * MS, 10));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(timer.get(), 5000));
    CancelWaitableTimer(timer.get());
    // A period may have ended just before the cancel; this takes such a leftover signal, so that
    // the next wait sees only new ones.
    WaitForSingleObject(timer.get(), 0);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(timer.get(), 50)) << "a cancelled timer stays quiet";
}

TEST_F(CTimer, AbsoluteDueTimeAndManualResetStaysSignalled) {
    CHandle timer = Make(true);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // Joins the two 32-bit halves into one count. As MS is negative, subtracting 20 * MS adds
    // 200000 steps, so the timer is due 20 ms from now, and the positive value marks it as
    // absolute.
    const int64_t due = static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) -
                        20 * MS;
    ASSERT_TRUE(SetWaitableTimer(timer.get(), due, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(timer.get(), 5000));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(timer.get(), 0));
    // The new due time is 100 s away, so the signal cannot come back before the check.
    ASSERT_TRUE(SetWaitableTimer(timer.get(), 100000 * MS, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(timer.get(), 0)) << "setting a timer clears its signal";
}

TEST_F(CTimer, SettingTheTimerWakesAWaiterThatWaitsWithoutLimit) {
    CHandle timer = Make(false);
    // Never set, so only the timer at index 1 can end the wait.
    CHandle never = MakeEvent(true);
    HANDLE both[2] = {never.get(), timer.get()};
    std::thread setter([&] {
        Sleep(30);
        // The main thread should already be waiting while the timer has no due time, so arming it
        // must make that wait take the new due time into account.
        SetWaitableTimer(timer.get(), 10 * MS, 0);
    });
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(2, both, FALSE, INFINITE));
    setter.join();
}

TEST(Clock, TickCountIsMonotonicMilliseconds) {
    const ULONGLONG before = GetTickCount64();
    Sleep(20);
    const ULONGLONG elapsed = GetTickCount64() - before;
    // Only the lower bound is checked, because a sleep may last longer than asked on a busy
    // machine.
    EXPECT_GE(elapsed, 20u) << "wall time passes while sleeping, unlike CPU time";
}

}  // namespace
