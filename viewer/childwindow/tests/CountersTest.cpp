/*
 * Checks the frame rate counter against a clock the tests set by hand, and the two valid-bit
 * functions against tables. At moves the shared g_now and FakeNow hands it to the counter, so
 * elapsed times are exact and no test sleeps. Each rate test sets the time to 0 before it makes
 * its counter, because g_now keeps its value from one case to the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "childwindow/FrameRateCounter.h"
#include "childwindow/ValidBits.h"

namespace {

CDispTime::Clock::time_point g_now;
CDispTime::Clock::time_point FakeNow() { return g_now; }
void At(double ms) {
    g_now = CDispTime::Clock::time_point() +
            std::chrono::duration_cast<CDispTime::Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

TEST(CFrameRateCounter, RatesFollowFramesAndDecayWhenTheyStop) {
    struct STEP {
        double at;
        int frames;  // counted at that time, then Update
        double fps;
    };
    struct Case {
        const char* name;
        std::vector<STEP> steps;
    };
    // Nine more frames in the 360 ms up to 400 again give 25. After one frame per second, 1600 ms
    // of idleness give 1 / 1.6 = 0.625, while 1400 ms are still within 1.5 intervals and leave
    // 1.0.
    const Case cases[] = {
        {"10 frames in 400 ms", {{40, 1, 1000.0 / 40}, {400, 9, 25.0}}},
        {"1.6 s idle after 1 fps", {{1000, 1, 1.0}, {2600, 0, 0.625}}},
        {"idle within 1.5 intervals keeps the rate", {{1000, 1, 1.0}, {2400, 0, 1.0}}},
        {"more than 2 s idle", {{1000, 1, 1.0}, {3001, 0, 0.0}}},
        {"no frame at all", {{500, 0, 0.0}}},
    };
    for (const Case& c : cases) {
        At(0);
        CFrameRateCounter counter(&FakeNow);
        counter.Reset();
        for (const STEP& step : c.steps) {
            At(step.at);
            for (int i = 0; i < step.frames; ++i) {
                counter.CountFrame();
            }
            counter.Update();
            EXPECT_DOUBLE_EQ(step.fps, counter.GetFps()) << c.name << " at " << step.at;
        }
    }
}

TEST(CFrameRateCounter, ResetRateKeepsTheTotalAndResetClearsIt) {
    At(0);
    CFrameRateCounter counter(&FakeNow);
    At(100);
    counter.CountFrame();
    counter.CountFrame();
    counter.Update();
    counter.ResetRate();
    EXPECT_EQ(0.0, counter.GetFps());
    EXPECT_EQ(2u, counter.GetTotal());
    counter.Reset();
    EXPECT_EQ(0u, counter.GetTotal());
}

TEST(ValidBits, DepthAndChoiceFollowThePixelFormat) {
    struct Case {
        uint32_t format;
        int depth;
    };
    const Case depths[] = {
        {0x01080001, 8},  {0x01080002, 8},  {0x0108000B, 8},  {0x010C0004, 10}, {0x01100003, 10}, {0x0110000F, 10},
        {0x010C0006, 12}, {0x01100005, 12}, {0x01100013, 12}, {0x01100007, 16}, {0x02180014, -1}, {0, -1},
    };
    for (const Case& c : depths) {
        EXPECT_EQ(c.depth, ValidBits::GetValidBitCount(c.format)) << std::hex << c.format;
    }
    struct Choice {
        int current, depth, lastDepth, expected;
    };
    // A choice too high for the depth drops: 4 at 10 bits becomes 2, and 3 at 8 bits becomes 0. A
    // changed depth can also raise it, as 0 becomes 4 when 8 bits turn into 12.
    const Choice choices[] = {
        {4, 12, -1, 4}, {0, 12, 8, 4}, {4, 10, 10, 2}, {1, 10, 10, 1}, {3, 8, 8, 0},
        {2, 8, 12, 0},  {3, 16, 12, 3}, {3, 12, 12, 3}, {0, 10, 12, 2},
    };
    for (const Choice& c : choices) {
        EXPECT_EQ(c.expected, ValidBits::UpdateValidBits(c.current, c.depth, c.lastDepth))
            << c.current << " " << c.depth << " " << c.lastDepth;
    }
}

}  // namespace
