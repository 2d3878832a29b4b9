#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "childwindow/AcqDrawThread.h"
#include "childwindow/PaintTarget.h"
#include "childwindow/ProcessThread.h"
#include "qmimageproc/QmImageProc.h"

namespace {

// Both owner sides of one window, as the acquisition window will be: a camera thread delivers
// an odd-sized Mono8 frame as fast as it can, far faster than the display's 60 frames/s.
class CLiveWindow : public IProcessOwner, public IAcqDrawOwner {
public:
    static constexpr uint64_t kWidth = 5, kHeight = 3;

    CLiveWindow() {
        QString error;
        const FRAME_INFO raw = {kWidth * kHeight, kWidth, kHeight, 0x01080001, 0};
        const FRAME_INFO rgb = {QmRgb24Stride(kWidth) * kHeight, kWidth, kHeight, 0x02180014, 0};
        EXPECT_TRUE(m_queues.Init(raw, rgb, 4, 2, error));
    }
    CQueueManager& GetQueueManager() override { return m_queues; }
    bool WaitNewFrame(uint32_t milliseconds) override {
        std::unique_lock<std::mutex> lock(m_lock);
        const bool came = m_newFrame.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_signals > 0; });
        if (came) {
            --m_signals;
        }
        return came;
    }
    void SetCurrentFrameNumber(int64_t frameNumber) override {
        m_current = frameNumber;
        ++m_converted;
    }
    int64_t GetCurrentFrameNumber() override { return m_current; }
    void EmitDispImgValidOnce() override {}
    void PostNewImage() override { m_draw->PostCommand(DRAW_CMD_NEW_IMAGE, true); }
    CFrameRateCounter& GetDisplayCounter() override { return m_display; }
    void GetCursor(QPoint& position, bool& inside) override {
        position = QPoint(0, 0);
        inside = false;
    }

    // One camera frame: grey = its number modulo 256, dropped when no raw frame is free.
    void Deliver(int64_t number) {
        WN_FRAME_DATA* raw = m_queues.PopFront(QUEUE_RAW_FREE);
        if (raw == nullptr) {
            ++m_dropped;
            return;
        }
        std::fill(raw->Buffer, raw->Buffer + raw->ImageSize, static_cast<uint8_t>(number % 256));
        raw->FrameNumber = number;
        m_queues.PushBack(QUEUE_RAW_FULL, raw);
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_signals;
        m_newFrame.notify_all();
    }

    CDrawThread* m_draw = nullptr;
    CFrameRateCounter m_display;
    std::atomic<int> m_dropped{0};  // the camera outruns the road: frames are dropped, never queued
    std::atomic<int> m_converted{0};

private:
    CQueueManager m_queues;
    std::atomic<int64_t> m_current{-1};
    std::mutex m_lock;
    std::condition_variable m_newFrame;
    int m_signals = 0;
};

TEST(LiveRoad, CameraFasterThanTheDisplayThenStopWhileFramesQueue) {
    CLiveWindow window;
    CPaintTarget target;
    target.Resize(QSize(CLiveWindow::kWidth, CLiveWindow::kHeight));
    CAcqDrawThread draw(&window);
    CProcessThread process(&window);
    window.m_draw = &draw;
    DRAW_PARAM param;
    param.Target = &target;
    param.Destination = param.Source = QRect(0, 0, CLiveWindow::kWidth, CLiveWindow::kHeight);
    draw.Start();
    draw.EnableDrawing(param);
    draw.PostCommand(DRAW_CMD_ACQ_STARTED, true);
    process.Start();

    std::thread camera([&] {
        for (int64_t i = 0; window.m_converted < 300; ++i) {
            window.Deliver(i);
        }
    });
    camera.join();
    // Stop as the window does: processing first (frames may still be queued), then the drawing side.
    process.Stop();
    draw.PostCommand(DRAW_CMD_ACQ_STOPPED, true);
    while (!draw.IsIdle()) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(draw.IsAcquiring());
    CQueueManager& queues = window.GetQueueManager();
    EXPECT_EQ(6u, queues.GetLiveFrameNum());
    EXPECT_EQ(6u, queues.GetNum(QUEUE_RAW_FREE) + queues.GetNum(QUEUE_RAW_FULL) + queues.GetNum(QUEUE_RGB));
    EXPECT_GE(window.m_display.GetTotal(), 1u);
    // The frame kept at stop is the last one converted.
    const int64_t last = window.GetCurrentFrameNumber();
    ASSERT_GE(last, 0);
    draw.PostCommand(DRAW_CMD_REDRAW, true);
    while (!draw.IsIdle()) {
        std::this_thread::yield();
    }
    auto lock = target.Lock();
    const int grey = int(last % 256);
    EXPECT_EQ(qRgb(grey, grey, grey) & 0xFFFFFF, target.Buffer().pixel(4, 2) & 0xFFFFFF);
}

}  // namespace
