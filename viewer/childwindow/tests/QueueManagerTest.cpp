/*
 * Checks CQueueManager, a pool of raw and RGB frames handed round through three queues, first from
 * one thread and then from several. A pop lends a frame to the caller and a push gives it back.
 * GetNum counts the frames waiting in one queue, while GetLiveFrameNum also counts those on loan,
 * so the tests compare the two to find lost or leaked frames.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "childwindow/QueueManager.h"

namespace {

// An 8 x 8 image takes 64 bytes at one byte per pixel and 8 * 3 * 8 = 192 bytes as RGB.
const FRAME_INFO kRaw = {64, 8, 8, 0x01080001, 0};
const FRAME_INFO kRgb = {192, 8, 8, 0x02180014, 0};

// Empties the queue before returning, so a caller can push the frames back into the same queue
// while looping over the result. Until then the frames are on loan.
std::vector<WN_FRAME_DATA*> Drain(CQueueManager& queues, int type) {
    std::vector<WN_FRAME_DATA*> frames;
    while (WN_FRAME_DATA* frame = queues.PopFront(type)) {
        frames.push_back(frame);
    }
    return frames;
}

TEST(CQueueManager, InitMakesOneFreshPoolEvenWhenCalledTwice) {
    CQueueManager queues;
    QString error;
    ASSERT_TRUE(queues.Init(kRaw, kRgb, 4, 2, error));
    // The second Init must replace the first pool: 4 + 2 = 6 live frames, not 12.
    ASSERT_TRUE(queues.Init(kRaw, kRgb, 4, 2, error));
    EXPECT_EQ(4u, queues.GetNum(QUEUE_RAW_FREE));
    EXPECT_EQ(0u, queues.GetNum(QUEUE_RAW_FULL));
    EXPECT_EQ(2u, queues.GetNum(QUEUE_RGB));
    EXPECT_EQ(6u, queues.GetLiveFrameNum());
    for (int type : {QUEUE_RAW_FREE, QUEUE_RGB}) {
        const FRAME_INFO& info = type == QUEUE_RAW_FREE ? kRaw : kRgb;
        for (WN_FRAME_DATA* frame : Drain(queues, type)) {
            EXPECT_EQ(-1, frame->FrameNumber);
            EXPECT_EQ(nullptr, frame->UserPointer);
            EXPECT_EQ(0, frame->IsIncomplete);
            EXPECT_EQ(info.ImageSize, frame->ImageSize);
            EXPECT_EQ(info.PixelFormat, frame->PixelFormat);
            ASSERT_NE(nullptr, frame->Buffer);
            frame->Buffer[info.ImageSize - 1] = 1;  // the whole buffer is the frame's
            // All six frames must be back in their queues before the next Init replaces the pool.
            queues.PushBack(type, frame);
        }
    }
    // Zero raw frames is a valid request, and the live count falls from 6 to 2.
    ASSERT_TRUE(queues.Init(kRaw, kRgb, 0, 2, error));
    EXPECT_EQ(0u, queues.GetNum(QUEUE_RAW_FREE));
    EXPECT_EQ(2u, queues.GetLiveFrameNum());
}

TEST(CQueueManager, NeutralResultsForInvalidTypesNullFramesAndEmptyQueues) {
    CQueueManager queues;
    // No Init here: the calls must give these results on a manager without a pool too.
    WN_FRAME_DATA frame;
    for (int type : {0, 4}) {
        EXPECT_FALSE(queues.PushBack(type, &frame)) << type;
        EXPECT_FALSE(queues.PushFront(type, &frame)) << type;
        EXPECT_EQ(nullptr, queues.PopFront(type)) << type;
        EXPECT_EQ(nullptr, queues.PopBack(type)) << type;
        EXPECT_EQ(0u, queues.GetNum(type)) << type;
    }
    for (int type : {QUEUE_RAW_FREE, QUEUE_RAW_FULL, QUEUE_RGB}) {
        EXPECT_FALSE(queues.PushBack(type, nullptr));
        EXPECT_FALSE(queues.PushFront(type, nullptr));
        EXPECT_EQ(nullptr, queues.PopFront(type));
        EXPECT_EQ(nullptr, queues.PopBack(type));
        EXPECT_EQ(0u, queues.GetNum(type));
    }
}

TEST(CQueueManager, PushFrontAndPopBackWorkAtTheirEnds) {
    CQueueManager queues;
    // These frames live on the stack and are destroyed before the manager, so the test pops all
    // three again.
    WN_FRAME_DATA a, b, c;
    queues.PushBack(QUEUE_RAW_FULL, &b);
    queues.PushFront(QUEUE_RAW_FULL, &a);
    queues.PushBack(QUEUE_RAW_FULL, &c);
    EXPECT_EQ(&c, queues.PopBack(QUEUE_RAW_FULL));
    EXPECT_EQ(&a, queues.PopFront(QUEUE_RAW_FULL));
    EXPECT_EQ(&b, queues.PopFront(QUEUE_RAW_FULL));
}

// Fails the third allocation made through this object, whichever pool it is for. The count is
// never reset, so later calls succeed.
class CFailingThirdFrame : public CQueueManager {
protected:
    bool _AllocateOneFrame(const FRAME_INFO& info, WN_FRAME_DATA*& frame) override {
        if (++m_calls == 3) {
            frame = nullptr;
            return false;
        }
        return CQueueManager::_AllocateOneFrame(info, frame);
    }
    int m_calls = 0;
};

TEST(CQueueManager, ThirdOfFourFramesFailingReleasesTheFirstTwo) {
    CFailingThirdFrame queues;
    // Text set beforehand shows that Init replaces the message instead of adding to it.
    QString error = "earlier text";
    EXPECT_FALSE(queues.Init(kRaw, kRgb, 4, 2, error));
    EXPECT_EQ("Not enough memory.", error);
    EXPECT_EQ(0u, queues.GetLiveFrameNum());
    EXPECT_EQ(0u, queues.GetNum(QUEUE_RAW_FREE));
    EXPECT_EQ(0u, queues.GetNum(QUEUE_RGB));
}

TEST(CQueueManager, UninitReturnsOnlyAfterTheBorrowedFrameComesBack) {
    CQueueManager queues;
    QString error;
    ASSERT_TRUE(queues.Init(kRaw, kRgb, 4, 2, error));
    WN_FRAME_DATA* borrowed = queues.PopFront(QUEUE_RAW_FREE);
    std::atomic<bool> returned{false};
    std::thread closer([&] {
        queues.Uninit();
        returned = true;
    });
    // Uninit has released every queued frame and now waits for the borrowed one.
    while (queues.GetLiveFrameNum() != 1) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(returned);
    borrowed->Buffer[0] = 7;  // still the borrower's to use
    // The frame came from the free queue but goes back to another one; a push to either ends the
    // wait.
    queues.PushBack(QUEUE_RAW_FULL, borrowed);
    closer.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(0u, queues.GetLiveFrameNum());
    EXPECT_EQ(0u, queues.GetNum(QUEUE_RAW_FULL));
}

// Camera, processing and drawing threads circulate the pool as the live view does; a frame is
// never held by two threads at once, and none is lost or duplicated.
TEST(CQueueManager, FramesCirculatingBetweenThreadsStayOwnedOnceAndCounted) {
    CQueueManager queues;
    QString error;
    ASSERT_TRUE(queues.Init(kRaw, kRgb, 4, 2, error));
    // Holder of each frame: 0 for none, 1 camera, 2 processing, 3 drawing. The map is filled
    // before the threads start and only looked up afterwards, so it needs no lock; just the atomic
    // values change.
    std::map<WN_FRAME_DATA*, std::atomic<int>> owner;
    for (int type : {QUEUE_RAW_FREE, QUEUE_RGB}) {
        for (WN_FRAME_DATA* frame : Drain(queues, type)) {
            owner[frame] = 0;
            queues.PushBack(type, frame);
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<int> violations{0};
    // Marks a popped frame as held by id, expecting 0. If the camera still holds a frame (1) and
    // processing pops it too, the exchange fails and counts a violation. A null from an empty
    // queue passes through.
    auto take = [&](WN_FRAME_DATA* frame, int id) {
        int free = 0;
        if (frame != nullptr && !owner.at(frame).compare_exchange_strong(free, id)) {
            ++violations;
        }
        return frame;
    };
    auto give = [&](int type, WN_FRAME_DATA* frame, bool front) {
        // The mark is cleared before the push, because another thread may pop the frame at once
        // and would count a false violation.
        owner.at(frame) = 0;
        front ? queues.PushFront(type, frame) : queues.PushBack(type, frame);
    };
    const int rounds = 20000;
    std::thread camera([&] {
        // Rounds are attempts, not frames: one that finds no free frame is used up by the yield,
        // so the loop always ends.
        for (int i = 0; i < rounds; ++i) {
            if (WN_FRAME_DATA* raw = take(queues.PopFront(QUEUE_RAW_FREE), 1)) {
                raw->FrameNumber = i;
                give(QUEUE_RAW_FULL, raw, false);
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::thread process([&] {
        while (!stop) {
            WN_FRAME_DATA* raw = take(queues.PopFront(QUEUE_RAW_FULL), 2);
            WN_FRAME_DATA* rgb = take(queues.PopFront(QUEUE_RGB), 2);
            if (raw != nullptr) {
                // Without an RGB frame the raw frame returns to the front of its queue and stays
                // the oldest; otherwise it is free again.
                give(rgb != nullptr ? QUEUE_RAW_FREE : QUEUE_RAW_FULL, raw, rgb == nullptr);
            }
            if (rgb != nullptr) {
                give(QUEUE_RGB, rgb, false);
            }
        }
    });
    std::thread draw([&] {
        while (!stop) {
            if (WN_FRAME_DATA* rgb = take(queues.PopBack(QUEUE_RGB), 3)) {
                // Taken from the back and returned to the front, this frame is the next one
                // processing will pop.
                give(QUEUE_RGB, rgb, true);
            }
        }
    });
    camera.join();
    // Each loop gives back what it took before testing stop, so no frame is on loan after the
    // joins, though some may remain in the full queue.
    stop = true;
    process.join();
    draw.join();
    EXPECT_EQ(0, violations.load());
    std::set<WN_FRAME_DATA*> seen;
    for (int type : {QUEUE_RAW_FREE, QUEUE_RAW_FULL, QUEUE_RGB}) {
        for (WN_FRAME_DATA* frame : Drain(queues, type)) {
            // The insertion fails if a frame turns up twice; a lost frame would leave fewer than
            // six in the set.
            EXPECT_TRUE(seen.insert(frame).second);
            queues.PushBack(type, frame);
        }
    }
    EXPECT_EQ(6u, seen.size());
    EXPECT_EQ(6u, queues.GetLiveFrameNum());
}

}  // namespace
