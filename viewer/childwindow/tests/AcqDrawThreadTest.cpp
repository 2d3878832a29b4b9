#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "childwindow/AcqDrawThread.h"
#include "childwindow/PaintTarget.h"
#include "qmimageproc/QmImageProc.h"

namespace {

class CFakeWindow : public IAcqDrawOwner {
public:
    CFakeWindow() {
        QString error;
        const FRAME_INFO rgb = {QmRgb24Stride(4) * 2, 4, 2, 0x02180014, 0};
        EXPECT_TRUE(m_queues.Init({}, rgb, 0, 2, error));
    }
    CQueueManager& GetQueueManager() override { return m_queues; }
    int64_t GetCurrentFrameNumber() override { return m_current; }
    CFrameRateCounter& GetDisplayCounter() override { return m_display; }
    void GetCursor(QPoint& position, bool& inside) override {
        std::lock_guard<std::mutex> lock(m_lock);
        position = m_cursor;
        inside = m_inside;
    }
    void SetCursor(QPoint position, bool inside) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_cursor = position;
        m_inside = inside;
    }
    // As the processing thread does: an RGB frame of one BGR colour, numbered, at the back.
    void Convert(int64_t number, uint8_t b, uint8_t g, uint8_t r) {
        WN_FRAME_DATA* frame = m_queues.PopFront(QUEUE_RGB);
        ASSERT_NE(nullptr, frame);
        for (uint64_t y = 0; y < frame->Height; ++y) {
            for (uint64_t x = 0; x < frame->Width; ++x) {
                uint8_t* p = frame->Buffer + y * QmRgb24Stride(frame->Width) + 3 * x;
                p[0] = b, p[1] = g, p[2] = r;
            }
        }
        frame->FrameNumber = number;
        m_queues.PushBack(QUEUE_RGB, frame);
        m_current = number;
    }

    CFrameRateCounter m_display;

private:
    CQueueManager m_queues;
    int64_t m_current = -1;
    std::mutex m_lock;
    QPoint m_cursor;
    bool m_inside = false;
};

QRgb BufferPixel(CPaintTarget& target, int x, int y) {
    auto lock = target.Lock();
    return target.Buffer().pixel(x, y) & 0xFFFFFF;
}

// Starts the thread painting the whole 4 x 2 frame into the whole target, acquiring.
void StartAcquiring(CAcqDrawThread& thread, CPaintTarget& target) {
    thread.Start();
    DRAW_PARAM param;
    param.Target = &target;
    param.Destination = QRect(0, 0, 4, 2);
    param.Source = QRect(0, 0, 4, 2);
    thread.EnableDrawing(param);
    thread.PostCommand(DRAW_CMD_ACQ_STARTED, true);
}

void WaitIdle(CDrawThread& thread) {
    while (!thread.IsIdle()) {
        std::this_thread::yield();
    }
}

TEST(CAcqDrawThread, PaintsTheNewestFrameCountsItOnceAndKeepsTheLastAtStop) {
    CFakeWindow window;
    CPaintTarget target;
    target.Resize(QSize(4, 2));
    CAcqDrawThread thread(&window);
    QSignalSpy positions(&thread, &CAcqDrawThread::SigPixelPosChanged);
    QSignalSpy values(&thread, &CAcqDrawThread::SigPixelValueChanged);
    StartAcquiring(thread, target);

    window.Convert(0, 0, 0, 255);  // pure red, blue-green-red bytes
    thread.PostCommand(DRAW_CMD_NEW_IMAGE, false);
    WaitIdle(thread);
    EXPECT_EQ(qRgb(255, 0, 0) & 0xFFFFFF, BufferPixel(target, 0, 0));
    thread.PostCommand(DRAW_CMD_NEW_IMAGE, false);  // the same frame again: painted, not counted
    WaitIdle(thread);
    EXPECT_EQ(1u, window.m_display.GetTotal());

    window.SetCursor({0, 0}, true);  // the top-left pixel is a pixel too
    thread.PostCommand(DRAW_CMD_MOUSE_MOVE, true);
    WaitIdle(thread);
    ASSERT_EQ(1, values.count());
    EXPECT_EQ(QPoint(0, 0), positions.last().at(0).toPoint());
    EXPECT_EQ(qRgba(255, 0, 0, 255), values.last().at(0).value<QRgb>());
    window.SetCursor({9, 9}, true);  // beyond the image
    thread.PostCommand(DRAW_CMD_MOUSE_MOVE, true);
    WaitIdle(thread);
    EXPECT_EQ(QPoint(-1, -1), positions.last().at(0).toPoint());

    window.Convert(1, 255, 0, 0);  // blue
    thread.PostCommand(DRAW_CMD_NEW_IMAGE, false);
    thread.PostCommand(DRAW_CMD_ACQ_STOPPED, true);
    WaitIdle(thread);
    EXPECT_FALSE(thread.IsAcquiring());
    EXPECT_EQ(2u, window.m_display.GetTotal());
    window.Convert(2, 0, 255, 0);  // a frame after the stop is not shown
    thread.PostCommand(DRAW_CMD_REDRAW, true);
    WaitIdle(thread);
    EXPECT_EQ(qRgb(0, 0, 255) & 0xFFFFFF, BufferPixel(target, 3, 1));
    window.SetCursor({3, 1}, true);
    thread.PostCommand(DRAW_CMD_MOUSE_MOVE, true);
    WaitIdle(thread);
    EXPECT_EQ(QPoint(3, 1), positions.last().at(0).toPoint());
    EXPECT_EQ(qRgba(0, 0, 255, 255), values.last().at(0).value<QRgb>());
    thread.PostCommand(DRAW_CMD_CURSOR_LEAVE, true);
    WaitIdle(thread);
    EXPECT_EQ(QPoint(-1, -1), positions.last().at(0).toPoint());
    thread.Stop();
    EXPECT_EQ(2u, window.GetQueueManager().GetNum(QUEUE_RGB));  // every borrowed frame came back
}

// A save asks for the shown picture without waiting: the next copy answers every request with one
// picture of its own, which later frames leave alone; once the thread has ended a request is
// broken at once rather than left unanswered.
TEST(CAcqDrawThread, RequestsForTheShownImageGetOneCopyOrBreakOnceTheThreadEnded) {
    CFakeWindow window;
    CPaintTarget target;
    target.Resize(QSize(4, 2));
    CAcqDrawThread thread(&window);
    StartAcquiring(thread, target);
    window.Convert(0, 0, 0, 255);
    std::future<CImageData> first = thread.RequestExchangeImage();
    std::future<CImageData> second = thread.RequestExchangeImage();
    ASSERT_EQ(std::future_status::ready, first.wait_for(std::chrono::seconds(10)));
    ASSERT_EQ(std::future_status::ready, second.wait_for(std::chrono::seconds(10)));
    const CImageData shown = first.get();
    window.Convert(1, 255, 0, 0);  // the frame's buffer changes, the copy does not
    WaitIdle(thread);
    EXPECT_EQ(0x02180014, shown.GetPixelFormat());
    EXPECT_EQ(qRgb(0, 0, 255), shown.GetImage().pixel(3, 1));  // drawing layout: blue-green-red bytes
    EXPECT_EQ(shown.GetImage(), second.get().GetImage());
    thread.Stop();
    std::future<CImageData> late = thread.RequestExchangeImage();
    ASSERT_EQ(std::future_status::ready, late.wait_for(std::chrono::seconds(0)));
    EXPECT_THROW(late.get(), std::future_error);
}

}  // namespace
