#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "childwindow/ProcessThread.h"
#include "qmimageproc/QmImageProc.h"

namespace {

constexpr uint32_t kMono8 = 0x01080001;

// A window's side of the processing thread: its queues, the camera's new-frame signal and a
// record of what the thread reported.
class CFakeOwner : public IProcessOwner {
public:
    explicit CFakeOwner(uint32_t pixelFormat) {
        QString error;
        const FRAME_INFO raw = {8, 4, 2, pixelFormat, 0};
        const FRAME_INFO rgb = {QmRgb24Stride(4) * 2, 4, 2, 0x02180014, 0};
        EXPECT_TRUE(m_queues.Init(raw, rgb, 4, 2, error));
    }
    CQueueManager& GetQueueManager() override { return m_queues; }
    bool WaitNewFrame(uint32_t milliseconds) override {
        std::unique_lock<std::mutex> lock(m_lock);
        const bool came = m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_signals > 0; });
        if (came) {
            --m_signals;
        }
        return came;
    }
    void SetCurrentFrameNumber(int64_t frameNumber) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_shown.push_back(frameNumber);
    }
    void EmitDispImgValidOnce() override {}
    void PostNewImage() override {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_posts;
        m_changed.notify_all();
    }

    // As the camera's thread does: a free raw frame filled and queued, then the signal.
    void Deliver(int64_t frameNumber, uint8_t grey) {
        WN_FRAME_DATA* raw = m_queues.PopFront(QUEUE_RAW_FREE);
        ASSERT_NE(nullptr, raw);
        std::fill(raw->Buffer, raw->Buffer + raw->ImageSize, grey);
        raw->FrameNumber = frameNumber;
        m_queues.PushBack(QUEUE_RAW_FULL, raw);
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_signals;
        m_changed.notify_all();
    }
    std::vector<int64_t> WaitForPosts(int posts) {
        std::unique_lock<std::mutex> lock(m_lock);
        EXPECT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_posts >= posts; }));
        return m_shown;
    }

private:
    CQueueManager m_queues;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_signals = 0;
    int m_posts = 0;
    std::vector<int64_t> m_shown;
};

// Frames queued before the thread runs are converted oldest first, each RGB frame carrying its
// raw frame's number; a format the converter refuses is still handed on.
TEST(CProcessThread, ConvertsQueuedFramesOldestFirstAndCarriesTheirNumbers) {
    for (uint32_t format : {kMono8, 0x01100007u /* Mono16: not converted */}) {
        CFakeOwner owner(format);
        owner.Deliver(10, 0x11);
        owner.Deliver(11, 0x22);
        owner.Deliver(12, 0x33);
        CProcessThread thread(&owner);
        thread.Start();
        EXPECT_EQ((std::vector<int64_t>{10, 11, 12}), owner.WaitForPosts(3));
        thread.Stop();
        EXPECT_FALSE(thread.isRunning());
        CQueueManager& queues = owner.GetQueueManager();
        EXPECT_EQ(4u, queues.GetNum(QUEUE_RAW_FREE));
        EXPECT_EQ(2u, queues.GetNum(QUEUE_RGB));
        WN_FRAME_DATA* newest = queues.PopBack(QUEUE_RGB);
        EXPECT_EQ(12, newest->FrameNumber);
        if (format == kMono8) {
            EXPECT_EQ(0x33, newest->Buffer[0]);
        }
        EXPECT_EQ(12, thread.GetLastRawFrame()->FrameNumber);
        queues.PushBack(QUEUE_RGB, newest);
    }
}

// While the drawing side holds every RGB frame the raw frame waits, still the oldest; a stop
// ends the idle loop and the thread runs again after a new start.
TEST(CProcessThread, RawFrameWaitsForAnRgbFrameAndStopEndsTheWait) {
    CFakeOwner owner(kMono8);
    CQueueManager& queues = owner.GetQueueManager();
    WN_FRAME_DATA* held[2] = {queues.PopFront(QUEUE_RGB), queues.PopFront(QUEUE_RGB)};
    CProcessThread thread(&owner);
    thread.Start();
    thread.Stop();  // idle: ends within one wait
    EXPECT_FALSE(thread.isRunning());
    thread.Start();
    owner.Deliver(1, 0x44);
    owner.Deliver(2, 0x55);
    queues.PushBack(QUEUE_RGB, held[0]);
    EXPECT_EQ((std::vector<int64_t>{1, 2}), owner.WaitForPosts(2));
    queues.PushBack(QUEUE_RGB, held[1]);
    thread.Stop();
}

}  // namespace
