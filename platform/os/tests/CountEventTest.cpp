/*
 * Checks that CCountEvent counts its signals: each successful wait takes one, and Clear takes
 * those left without disturbing later ones. The cases run first on one thread and then with
 * signals arriving from others.
 */
#include <gtest/gtest.h>

#include <thread>

#include "os/CountEvent.h"

using GenICam::Client::CCountEvent;

namespace {

TEST(CCountEvent, ClearTakesSignalsNeverWaitedFor) {
    CCountEvent event;
    event.Set();
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    // Two signals were set and one was waited for, so exactly one is left for Clear to take.
    event.Clear();
    EXPECT_FALSE(event.Wait(0));
}

// A wait with nothing pending must not count below zero: Clear would then wait
// about four billion times.
TEST(CCountEvent, WaitThatTimesOutLeavesNothingForClear) {
    CCountEvent event;
    EXPECT_FALSE(event.Wait(0));
    event.Clear();
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    event.Clear();
    event.Set();
    EXPECT_TRUE(event.Wait(0)) << "a signal set after Clear is kept";
}

TEST(CCountEvent, SetFromAnotherThreadReleasesAWait) {
    CCountEvent event;
    std::thread setter([&] {
        // The delay makes it likely that the main thread is already blocked when the signal comes.
        ZvOS::Sleep(20);
        event.Set();
    });
    EXPECT_TRUE(event.Wait(ZvOS::INFINITE));
    setter.join();
}

TEST(CCountEvent, ManyThreadsSettingWhileOneWaitsAndClears) {
    CCountEvent event;
    std::vector<std::thread> setters;
    for (int i = 0; i < 4; ++i)
        setters.emplace_back([&] {
            for (int n = 0; n < 50; ++n)
                event.Set();
        });
    // The waits race with 200 signals and may time out, so their results are ignored; only the
    // state after the join and Clear is certain.
    for (int n = 0; n < 50; ++n)
        event.Wait(1);
    for (auto& setter : setters)
        setter.join();
    event.Clear();
    EXPECT_FALSE(event.Wait(0));
}

}  // namespace
