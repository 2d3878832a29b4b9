// The heartbeat's timer thread and the device-offline event, without a camera.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Errors/TLException.h"
#include "Heartbeat/DeviceEventOffline.h"
#include "Heartbeat/TimerThread.h"

using namespace GenICam::Client;
using Clock = std::chrono::steady_clock;

namespace {

// Records the time of every call and lets a test wait for the n-th one.
class CTickLog {
public:
    static void Callback(void* user) { static_cast<CTickLog*>(user)->__Tick(); }

    // False when the n-th call did not come within the limit (a generous one: a failure, not a pace).
    bool WaitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_lock);
        // The condition is checked before sleeping, so calls already recorded count; the number is
        // the total since the log was made, not calls from now on.
        return m_wake.wait_for(lock, limit, [&] { return m_ticks.size() >= count; });
    }
    std::vector<Clock::time_point> Ticks() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_ticks;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_ticks.size();
    }

    // How long each call lasts. Set it before Start, since the timer thread reads it without a
    // lock.
    std::chrono::milliseconds busy{0};
    // Counts calls at their beginning, while m_ticks grows at their end; a difference between the
    // two means a call is under way.
    std::atomic<size_t> started{0};

private:
    void __Tick() {
        ++started;
        std::this_thread::sleep_for(busy);
        std::lock_guard<std::mutex> guard(m_lock);
        // Taken after the sleep, so a tick is the end of a call, not its beginning.
        m_ticks.push_back(Clock::now());
        m_wake.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Clock::time_point> m_ticks;
};

int64_t Millis(Clock::duration duration) {
    // The cast cuts towards zero: 419.9 ms gives 419, so a gap has to reach a lower bound in full
    // to pass.
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

}  // namespace

TEST(TimerThread, RefusesANegativePeriodAndANullCallback) {
    CTimerThread timer;
    CTickLog log;
    EXPECT_FALSE(timer.Start(-1, &CTickLog::Callback, &log));
    EXPECT_FALSE(timer.Start(100, nullptr, &log));
    EXPECT_EQ(0u, log.Count());
}

TEST(TimerThread, CallsAtStartThenOncePerPeriodAfterTheEndOfTheLastCall) {
    CTimerThread timer;
    CTickLog log;
    log.busy = std::chrono::milliseconds(20);
    // A period long beside what a busy machine may hold a thread up, so that "at start" and
    // "after a period" stay apart.
    constexpr int32_t PERIOD_MS = 400;
    const auto started = Clock::now();
    ASSERT_TRUE(timer.Start(PERIOD_MS, &CTickLog::Callback, &log));
    ASSERT_TRUE(log.WaitFor(3));
    timer.Stop();
    const auto ticks = log.Ticks();
    // The first call ends after its own busy time only; each next one a period plus its busy time later.
    EXPECT_LT(Millis(ticks[0] - started), PERIOD_MS);
    // With a period of 400 and a call of 20, the ends lie at least 420 ms apart; a period counted
    // from the beginning of a call would give only about 400.
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(Millis(ticks[i] - ticks[i - 1]), PERIOD_MS + 20);
}

TEST(TimerThread, ShortPeriodsKeepTickingAtTheFloor) {
    // These are accepted and raised to the minimum, zero included, unlike the negative period
    // above, which is refused.
    for (int32_t period : {0, 1, 2}) {
        CTimerThread timer;
        CTickLog log;
        ASSERT_TRUE(timer.Start(period, &CTickLog::Callback, &log));
        EXPECT_EQ(CTimerThread::MIN_PERIOD_MS, timer.GetPeriod());
        EXPECT_TRUE(log.WaitFor(4)) << period;
        const auto ticks = log.Ticks();
        timer.Stop();
        for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(Millis(ticks[i] - ticks[i - 1]), CTimerThread::MIN_PERIOD_MS);
    }
}

TEST(TimerThread, CancelPausesAndSetResumesAtOnce) {
    CTimerThread timer;
    CTickLog log;
    ASSERT_TRUE(timer.Start(60000, &CTickLog::Callback, &log));
    ASSERT_TRUE(log.WaitFor(1));
    timer.CancelTimer();
    EXPECT_TRUE(timer.SetTimer());
    // A period of a minute: only the resume can bring the second call.
    EXPECT_TRUE(log.WaitFor(2));
    timer.Stop();
}

TEST(TimerThread, CancelledTimerMakesNoCallsUntilSet) {
    CTimerThread timer;
    CTickLog log;
    ASSERT_TRUE(timer.Start(10, &CTickLog::Callback, &log));
    ASSERT_TRUE(log.WaitFor(1));
    timer.CancelTimer();
    // At 10 ms more than one call may have come before the cancel, so the count is read here and
    // not taken as 1.
    const size_t paused = log.Count();
    // Ten periods without a call: the cancel waited for any call under way.
    EXPECT_FALSE(log.WaitFor(paused + 1, std::chrono::milliseconds(100)));
    timer.SetTimer();
    EXPECT_TRUE(log.WaitFor(paused + 1));
}

// An upgrade restarts the camera right after the cancel: no call may still be running then, and
// none may begin before the resume.
TEST(TimerThread, CancelWaitsForTheCallInProgressAndNoneBeginsAfterIt) {
    struct ROW {
        const char* name;
        // True waits until a call has begun before cancelling; false cancels straight away, when
        // the first call may or may not have started.
        bool duringCall;
    };
    for (const ROW& row : {ROW{"during the first call", true}, ROW{"right after the start", false}}) {
        SCOPED_TRACE(row.name);
        CTimerThread timer;
        CTickLog log;
        log.busy = std::chrono::milliseconds(100);
        ASSERT_TRUE(timer.Start(60000, &CTickLog::Callback, &log));
        while (row.duringCall && log.started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        timer.CancelTimer();
        const size_t begun = log.started;
        // Begun and ended calls agree only if the cancel waited for the end; in the second row
        // both may be 0 or 1.
        EXPECT_EQ(log.Count(), begun);
        // Longer than one call of 100 ms. The next period is a minute away, so only a first call
        // still pending could show up here.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(log.started, begun);
        timer.SetTimer();
        EXPECT_TRUE(log.WaitFor(begun + 1));
    }
}

TEST(TimerThread, RestartCallsAtOnceWithTheNewPeriod) {
    CTimerThread timer;
    CTickLog log;
    ASSERT_TRUE(timer.Start(60000, &CTickLog::Callback, &log));
    ASSERT_TRUE(log.WaitFor(1));
    // The old period was a minute, so the second call proves the restart and the third the new 20
    // ms.
    ASSERT_TRUE(timer.Start(20, &CTickLog::Callback, &log));
    EXPECT_EQ(20, timer.GetPeriod());
    EXPECT_TRUE(log.WaitFor(3));
}

TEST(TimerThread, StopWaitsForTheCallInProgress) {
    CTimerThread timer;
    CTickLog log;
    log.busy = std::chrono::milliseconds(50);
    ASSERT_TRUE(timer.Start(10, &CTickLog::Callback, &log));
    timer.Stop();
    const size_t count = log.Count();
    // Stop comes straight after Start, yet the call made at the start must have run to its end by
    // now.
    EXPECT_GE(count, 1u);
    // A further call would end after 10 ms of period and 50 ms of work, 60 ms in all.
    EXPECT_FALSE(log.WaitFor(count + 1, std::chrono::milliseconds(60)));
}

namespace {

// Turns a CTLException into its code and a normal return into 0, which equals GC_ERR_SUCCESS.
// Other exceptions pass through and fail the test.
int32_t CodeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CTLException& error) {
        return error.code();
    }
    return 0;
}

uint64_t InfoU64(CDeviceEventOffline& event, EVENT_INFO_CMD command) {
    // All bits set, so that an answer which is not written, or only in part, cannot pass for a
    // small number.
    uint64_t value = ~0ull;
    size_t size = sizeof(value);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    event.GetInfo(command, &type, &value, &size);
    return value;
}

// A null buffer will do because the event carries no data. Callers that do not look at the size
// get a throwaway one.
int32_t GetData(CDeviceEventOffline& event, uint64_t timeoutMs, size_t* size = nullptr) {
    size_t local = 77;
    return CodeOf([&] { event.GetData(nullptr, size ? size : &local, timeoutMs); });
}

}  // namespace

// A loss from before the registration is kept and delivered to the first wait but not counted as
// fired. A second one on top of it adds nothing: the queue stays at 1 and the fired count at 0.
TEST(DeviceEventOffline, States) {
    struct ROW {
        const char* name;
        bool lossBefore;   // Notify before EnableEvent
        bool lossAfter;    // Notify after EnableEvent
        int32_t firstWait;
        uint64_t firedAfterWait;
    };
    const ROW rows[] = {
        {"no loss", false, false, GC_ERR_TIMEOUT, 0},
        {"loss while registered", false, true, GC_ERR_SUCCESS, 1},
        {"loss before registration", true, false, GC_ERR_SUCCESS, 0},
        {"loss before and again after", true, true, GC_ERR_SUCCESS, 0},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        CDeviceEventOffline event;
        if (row.lossBefore) event.Notify();
        event.EnableEvent();
        if (row.lossAfter) event.Notify();
        EXPECT_EQ(row.lossBefore || row.lossAfter ? 1u : 0u, InfoU64(event, EVENT_NUM_IN_QUEUE));
        size_t size = 99;
        // Only the row without a loss spends the 20 ms. The size must drop from 99 to 0 even when
        // the wait times out.
        EXPECT_EQ(row.firstWait, GetData(event, 20, &size));
        EXPECT_EQ(0u, size);
        EXPECT_EQ(row.firedAfterWait, InfoU64(event, EVENT_NUM_FIRED));
        EXPECT_EQ(0u, InfoU64(event, EVENT_NUM_IN_QUEUE));
        if (row.lossBefore || row.lossAfter) {
            // The loss is delivered once; later announcements do nothing.
            event.Notify();
            EXPECT_EQ(GC_ERR_TIMEOUT, GetData(event, 0));
        }
    }
}

TEST(DeviceEventOffline, InformationAndRefusals) {
    CDeviceEventOffline event;
    size_t size = 0;
    // Until EnableEvent the event counts as unregistered and refuses waits, kills and flushes
    // alike.
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, GetData(event, 0));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, CodeOf([&] { event.Kill(); }));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, CodeOf([&] { event.Flush(); }));
    event.EnableEvent();
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE, CodeOf([&] { event.EnableEvent(); }));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { event.GetData(nullptr, nullptr, 0); }));
    EXPECT_EQ(GC_ERR_SUCCESS, CodeOf([&] { event.Flush(); }));

    int32_t type = 0;
    size = sizeof(type);
    INFO_DATATYPE infoType = INFO_DATATYPE_UNKNOWN;
    event.GetInfo(EVENT_EVENT_TYPE, &infoType, &type, &size);
    EXPECT_EQ(1000, type);
    EXPECT_EQ(INFO_DATATYPE_INT32, infoType);
    EXPECT_EQ(0u, InfoU64(event, EVENT_SIZE_MAX));
    EXPECT_EQ(0u, InfoU64(event, EVENT_INFO_DATA_SIZE_MAX));
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, CodeOf([&] { InfoU64(event, static_cast<EVENT_INFO_CMD>(5)); }));

    const uint8_t data[24] = {};
    // There is no data to describe, so these queries are refused even with 24 bytes of input at
    // hand.
    for (EVENT_DATA_INFO_CMD command : {EVENT_DATA_ID, EVENT_DATA_VALUE, EVENT_DATA_NUMID}) {
        char out[16];
        size = sizeof(out);
        EXPECT_EQ(GC_ERR_NOT_AVAILABLE,
                  CodeOf([&] { event.GetDataInfo(data, sizeof(data), command, &infoType, out, &size); }));
    }
}

TEST(DeviceEventOffline, KillIsRememberedOnceAndEnableClearsIt) {
    CDeviceEventOffline event;
    event.EnableEvent();
    event.Kill();
    // The kill came before the wait, so the wait ends with it rather than after 1000 ms, and uses
    // it up: the next one times out.
    EXPECT_EQ(GC_ERR_ABORT, GetData(event, 1000));
    EXPECT_EQ(GC_ERR_TIMEOUT, GetData(event, 0));
    // This kill is still pending when the registration ends and must not reach the next one.
    event.Kill();
    event.DisableEvent();
    event.EnableEvent();
    EXPECT_EQ(GC_ERR_TIMEOUT, GetData(event, 0));
}

TEST(DeviceEventOffline, WaiterWokenByLossKillAndUnregistration) {
    enum class ACTION { Loss, Kill, Unregister };
    struct ROW {
        const char* name;
        ACTION action;
        int32_t waiter;
        int32_t after;
    };
    const ROW rows[] = {
        {"loss", ACTION::Loss, GC_ERR_SUCCESS, GC_ERR_TIMEOUT},
        {"kill", ACTION::Kill, GC_ERR_ABORT, GC_ERR_TIMEOUT},
        {"unregistration", ACTION::Unregister, GC_ERR_ABORT, GC_ERR_INVALID_HANDLE},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        CDeviceEventOffline event;
        event.EnableEvent();
        // 1 stands for no result yet: success is 0 and the GenTL errors are negative.
        std::atomic<int32_t> result{1};
        std::thread waiter([&] { result = GetData(event, GENTL_INFINITE); });
        // The action is repeated until the waiter has taken it, so it cannot come before the wait.
        while (result == 1) {
            switch (row.action) {
                case ACTION::Loss: event.Notify(); break;
                case ACTION::Kill: event.Kill(); break;
                case ACTION::Unregister: event.DisableEvent(); break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        waiter.join();
        if (row.action == ACTION::Unregister && result == GC_ERR_INVALID_HANDLE) {
            // The unregistration came before the wait began: refused as a closed handle, not hung.
        } else {
            EXPECT_EQ(row.waiter, result.load());
        }
        if (row.action == ACTION::Kill) GetData(event, 0);  // a repeated kill may still be pending
        // Loss and kill leave the event registered, so a further wait times out; unregistration
        // leaves an event that refuses it.
        EXPECT_EQ(row.after, GetData(event, 0));
    }
}
