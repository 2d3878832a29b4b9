/*
 * Drives the draw thread through a subclass that records its hook calls. In the queue and throttle
 * tests no worker runs: the test posts commands itself and looks at the queue or takes from it
 * with _WaitCommand(0), so the outcome does not depend on scheduling. The tests that start the
 * worker end it with a posted quit or with Stop. The last test calls the base class's hooks
 * directly and reads the error log they write.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "childwindow/DrawThread.h"
#include "mainwindow/Diagnostics.h"

namespace {

CDispTime::Clock::time_point g_now;
CDispTime::Clock::time_point FakeNow() { return g_now; }
void At(double ms) {
    g_now = CDispTime::Clock::time_point() +
            std::chrono::duration_cast<CDispTime::Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

// Records what the worker hands to its hooks; optionally holds the first paint until released.
class CRecordingDrawThread : public CDrawThread {
public:
    using CDrawThread::CDrawThread;
    using CDrawThread::_WaitCommand;
    // Ends the worker while the overrides and members of this class still exist. In a base
    // destructor they would already be gone, and a running worker could still call a hook.
    ~CRecordingDrawThread() override { Stop(); }

    std::vector<int> Paints() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_paints;
    }
    // Sets the flag without the lock, so it has to be called before Start.
    void HoldPaints() { m_hold = true; }
    // m_painting is never cleared, so this waits for the first paint only; later calls return at
    // once.
    void WaitUntilPainting() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_painting; });
    }
    void ReleasePaint() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hold = false;
        m_changed.notify_all();
    }
    // Counted by the worker without the lock, so read it only after wait() has returned.
    int m_mouseMoves = 0;

protected:
    void _DoDrawImage(DRAW_PARAM&, DRAW_STATE& state) override {
        std::unique_lock<std::mutex> lock(m_lock);
        m_paints.push_back(state.PaintType);
        m_painting = true;
        m_changed.notify_all();
        // The wait gives up the lock, so the test can call Paints and ReleasePaint while the paint
        // is held.
        m_changed.wait(lock, [&] { return !m_hold; });
    }
    void _DoProcessMouseMoveEvent(DRAW_PARAM&, DRAW_STATE&) override { ++m_mouseMoves; }
    void _DoIdle(DRAW_PARAM&, DRAW_STATE&) override {}

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int> m_paints;
    bool m_painting = false;
    bool m_hold = false;
};

TEST(CDrawThread, AnEqualPendingCommandMovesToTheBack) {
    struct Case {
        std::vector<int32_t> posts;
        std::deque<int32_t> pending;
    };
    // In the first row the last redraw takes the earlier one out and goes behind the mouse move,
    // so four posts leave two entries.
    const Case cases[] = {
        {{DRAW_CMD_REDRAW, DRAW_CMD_REDRAW, DRAW_CMD_MOUSE_MOVE, DRAW_CMD_REDRAW}, {DRAW_CMD_MOUSE_MOVE, DRAW_CMD_REDRAW}},
        {{DRAW_CMD_ACQ_STARTED, DRAW_CMD_CURSOR_ENTER, DRAW_CMD_ACQ_STARTED},
         {DRAW_CMD_CURSOR_ENTER, DRAW_CMD_ACQ_STARTED}},
        {{DRAW_CMD_CURSOR_ENTER, DRAW_CMD_CURSOR_LEAVE}, {DRAW_CMD_CURSOR_ENTER, DRAW_CMD_CURSOR_LEAVE}},
    };
    for (const Case& c : cases) {
        CRecordingDrawThread thread;  // not started: the queue only fills
        for (int32_t command : c.posts) {
            thread.PostCommand(command, true);
        }
        EXPECT_EQ(c.pending, thread.GetPendingCommands());
    }
}

// 60 frames/s: a frame 5 ms after the last one is drawn 12 ms later, once; later ones are dropped
// until then. The deferred draw is a deadline of the worker's own wait.
TEST(CDrawThread, ThrottleDefersOneEarlyFrameAndDropsTheRest) {
    At(0);
    CRecordingDrawThread thread(&FakeNow);
    struct STEP {
        double at;
        bool post;               // post a new frame, else take a command as the worker does
        int32_t expectedTaken;  // for a take
    };
    // At 60 frames/s the interval is 16.67 ms. At 25 ms 5 have passed and 11.67 remain, rounded to
    // 12, so the draw is due at 37. At 53.3 ms 16.3 have passed, and the remaining 0.37 rounds to
    // no wait.
    const STEP steps[] = {
        {20, true, 0},    {20, false, DRAW_CMD_NEW_IMAGE},  // let through, stopwatch restarted
        {25, true, 0},    {25, false, 0},                   // 5 ms later: deferred for 12 ms
        {30, true, 0},    {36.9, false, 0},                 // dropped; not due yet
        {37, false, DRAW_CMD_NEW_IMAGE},                    // due: drawn, stopwatch restarted
        {37, false, 0},                                     // the dropped one does not come back
        {53.3, true, 0},  {53.3, false, DRAW_CMD_NEW_IMAGE},  // less than 0.5 ms left: at once
    };
    for (const STEP& step : steps) {
        At(step.at);
        if (step.post) {
            thread.PostCommand(DRAW_CMD_NEW_IMAGE, true);
        } else {
            EXPECT_EQ(step.expectedTaken, thread._WaitCommand(0)) << "at " << step.at;
        }
    }
    // Only 0.7 ms after the last draw, a time at which a throttled frame would be deferred.
    At(54);
    thread.PostCommand(DRAW_CMD_NEW_IMAGE, false);  // without throttling: always queued
    EXPECT_EQ(DRAW_CMD_NEW_IMAGE, thread._WaitCommand(0));
}

TEST(CDrawThread, QuitEndsTheWorkerWithoutADrawAndDropsWhatFollows) {
    CRecordingDrawThread thread;
    // All five are queued before the worker starts, so their order is fixed. The size change
    // behind the quit must not add a fourth paint.
    for (int32_t command : {DRAW_CMD_ACQ_STARTED, DRAW_CMD_REDRAW, DRAW_CMD_MOUSE_MOVE, DRAW_CMD_QUIT,
                            DRAW_CMD_SIZE_CHANGED}) {
        thread.PostCommand(command, true);
    }
    thread.Start();
    ASSERT_TRUE(thread.wait(10000));
    EXPECT_EQ((std::vector<int>{0, 2, 0}), thread.Paints());
    EXPECT_EQ(1, thread.m_mouseMoves);
    EXPECT_TRUE(thread.IsAcquiring());
    EXPECT_TRUE(thread.IsIdle());
}

TEST(CDrawThread, StopBeforeStartLeavesNothingThatEndsTheNextRun) {
    CRecordingDrawThread thread;
    // A quit left in the queue here would stand ahead of the redraw below and end the worker
    // before it paints.
    thread.Stop();
    EXPECT_TRUE(thread.GetPendingCommands().empty());
    thread.Start();
    thread.PostCommand(DRAW_CMD_REDRAW, true);
    thread.PostCommand(DRAW_CMD_QUIT, true);
    ASSERT_TRUE(thread.wait(10000));
    EXPECT_EQ((std::vector<int>{2}), thread.Paints());
}

TEST(CDrawThread, NotIdleWhileACommandRunsEvenWithAnEmptyQueue) {
    CRecordingDrawThread thread;
    thread.HoldPaints();
    thread.Start();
    thread.PostCommand(DRAW_CMD_REDRAW, true);
    thread.WaitUntilPainting();
    EXPECT_TRUE(thread.GetPendingCommands().empty());
    EXPECT_FALSE(thread.IsIdle());
    // Has to come before Stop, since a worker held inside the hook cannot get to its end.
    thread.ReleasePaint();
    thread.Stop();
    EXPECT_TRUE(thread.IsIdle());
}

// The qualified calls bypass virtual dispatch, so the base bodies run, on the test's own thread.
class CBaseHooks : public CDrawThread {
public:
    void Call(int hook) {
        DRAW_PARAM param;
        DRAW_STATE state;
        switch (hook) {
        case 0: CDrawThread::_DoDrawImage(param, state); break;
        case 1: CDrawThread::_DoProcessMouseMoveEvent(param, state); break;
        case 2: CDrawThread::_DoProcessCursorLeave(); break;
        case 3: CDrawThread::_DoProcessStopAcqEvent(state); break;
        case 4: CDrawThread::_DoCopyLastImage(state); break;
        default: CDrawThread::_DoIdle(param, state); break;
        }
    }
};

TEST(CDrawThread, BaseHooksReportTheMissingOverride) {
    const std::string path = testing::TempDir() + "drawthread_error_" + std::to_string(getpid()) + ".log";
    setenv("ZV_VIEWER_ERROR_LOG", path.c_str(), 1);
    // The variable has an effect only if nothing in this process has fixed the path before; the
    // returned path tells.
    if (InitErrorLogPath() != path) {
        GTEST_SKIP() << "the error log was set up before this test";
    }
    const char* names[] = {"_DoDrawImage", "_DoProcessMouseMoveEvent", "_DoProcessCursorLeave",
                           "_DoProcessStopAcqEvent", "_DoCopyLastImage", "_DoIdle"};
    CBaseHooks thread;
    for (int hook = 0; hook < 6; ++hook) {
        thread.Call(hook);
        // The whole log is read again for each hook. Earlier lines stay in it but cannot satisfy a
        // later check, because the names differ.
        std::ifstream log(path);
        const std::string line((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_NE(std::string::npos, line.find(std::string("CDrawThread::") + names[hook] +
                                               ": invalid virtual function called"))
            << line;
    }
}

}  // namespace
