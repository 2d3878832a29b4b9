/*
 * Paints, samples and copies RGB frames borrowed from the back of the window's QUEUE_RGB and put
 * back at its front. While an acquisition runs, the handlers ask for a frame no older than a
 * bound, read it through a QImage that merely wraps the buffer, and then return it. Outside an
 * acquisition they work on state.Image, the copy the stop event leaves behind. A wrapping image
 * must not be used once its frame has gone back.
 */
#include "childwindow/AcqDrawThread.h"

#include <chrono>
#include <thread>

#include "childwindow/DrawingOptimizer.h"
#include "childwindow/GdiDraw.h"
#include "mainwindow/Diagnostics.h"
#include "qmimageproc/QmImageProc.h"

CAcqDrawThread::CAcqDrawThread(IAcqDrawOwner* owner, CDispTime::NowFunction now) : CDrawThread(now), m_owner(owner) {
    qRegisterMetaType<QRgb>("QRgb");  // the pixel signals cross to the GUI thread queued
}

// Stopped here, while this class's overrides still exist for the thread to call.
CAcqDrawThread::~CAcqDrawThread() { Stop(); }

void CAcqDrawThread::_DoDrawImage(DRAW_PARAM& param, DRAW_STATE& state) {
    if (state.PaintType < PAINT_DIRECT || state.PaintType > PAINT_BACKGROUND) {
        return;
    }
    if (!state.Acquiring) {
        // An acquisition that ended before its first frame leaves nothing to show but the background.
        const QImage& image = state.Image.GetImage();
        CGdiDraw::PaintImage(param.Target, param, image, image.isNull() ? PAINT_BACKGROUND : state.PaintType);
        return;
    }
    // The last counted number is the bound, so the same frame can be painted again: after frame
    // 12, either 12 or 13 will do, but not 11. An empty queue gives up at once.
    WN_FRAME_DATA* frame = __WaitNewestFrame(state.LastFrameNumber, false);
    if (frame == nullptr || frame->Buffer == nullptr) {
        ZV_WARNING << "Null image";
        __ReturnFrame(frame);
        return;
    }
    if (frame->FrameNumber < 0) {
        state.PaintType = PAINT_BACKGROUND;  // an RGB frame that never held an image
    }
    // Counted ahead of the Enabled test, so the display rate goes on while painting is disabled.
    __CountIfNew(frame, state);
    const QImage image = __FrameImage(frame);
    state.ImageRect = image.rect();
    if (param.Enabled) {
        // Limits how often redraws report the pixel. The clock restarts only after a real report,
        // so a miss is tried again on the next redraw.
        if (state.PixelInfoClock.Elapsed() > 200 && state.CursorInside && __ReportPixel(param, state, image)) {
            state.PixelInfoClock.Restart();
        }
        CGdiDraw::PaintImage(param.Target, param, image, state.PaintType);
    }
    __ReturnFrame(frame);
}

void CAcqDrawThread::_DoProcessMouseMoveEvent(DRAW_PARAM& param, DRAW_STATE& state) {
    if (param.Target == nullptr) {
        return;
    }
    if (!state.Acquiring) {
        if (!state.Image.GetImage().isNull()) {
            __ReportPixel(param, state, state.Image.GetImage());
        }
        return;
    }
    // A newer frame met here is not counted and LastFrameNumber stays as it is, so the redraw that
    // shows the frame still counts it.
    WN_FRAME_DATA* frame = __WaitNewestFrame(state.LastFrameNumber, false);
    if (frame == nullptr || frame->Buffer == nullptr) {
        ZV_WARNING << "Null image";
        __ReturnFrame(frame);
        return;
    }
    const QImage image = __FrameImage(frame);
    state.ImageRect = image.rect();
    __ReportPixel(param, state, image);
    __ReturnFrame(frame);
}

void CAcqDrawThread::_DoProcessCursorLeave() { emit SigPixelPosChanged(QPoint(-1, -1)); }

void CAcqDrawThread::_DoProcessStopAcqEvent(DRAW_STATE& state) {
    // The bound is the window's current frame number, not the last one painted, so the kept image
    // can be newer than the last redraw. An empty queue is waited on too.
    WN_FRAME_DATA* frame = __WaitNewestFrame(m_owner->GetCurrentFrameNumber(), true);
    if (frame == nullptr || frame->Buffer == nullptr) {
        ZV_WARNING << "Null image";
        __ReturnFrame(frame);
        return;
    }
    __CountIfNew(frame, state);
    if (frame->FrameNumber == -1) {
        state.Image.SetImage(QImage());
    } else {
        state.Image.SetImage(__FrameImage(frame).copy());  // stays shown after the stop
        state.Image.SetPixelFormat(static_cast<int>(frame->PixelFormat));
    }
    __ReturnFrame(frame);
}

void CAcqDrawThread::_DoCopyLastImage(DRAW_STATE& state) {
    if (!state.Acquiring) {
        SetExchangeImage(state.Image);
        return;
    }
    WN_FRAME_DATA* frame = __WaitNewestFrame(m_owner->GetCurrentFrameNumber(), true);
    if (frame == nullptr) {
        return;
    }
    CImageData image;
    // Wraps the borrowed buffer, so the frame may go back only after SetExchangeImage has made its
    // copy.
    image.SetImage(__FrameImage(frame));
    image.SetPixelFormat(static_cast<int>(frame->PixelFormat));
    SetExchangeImage(image);  // a deep copy
    __ReturnFrame(frame);
}

void CAcqDrawThread::_DoIdle(DRAW_PARAM&, DRAW_STATE&) {}

WN_FRAME_DATA* CAcqDrawThread::__TakeNewestFrame(int64_t bound, bool& olderOnly) {
    CQueueManager& queues = m_owner->GetQueueManager();
    olderOnly = false;
    // Each queued frame is looked at once at most: older ones go back to the front.
    for (uint64_t tries = queues.GetNum(QUEUE_RGB); tries > 0; --tries) {
        WN_FRAME_DATA* frame = queues.PopBack(QUEUE_RGB);
        if (frame == nullptr) {
            return nullptr;
        }
        if (frame->FrameNumber >= bound) {
            return frame;
        }
        // A full pass without a match restores the order: with bound 7 and 5, 6 from front to
        // back, 6 moves to the front, then 5, giving 5, 6 again.
        queues.PushFront(QUEUE_RGB, frame);
        olderOnly = true;
    }
    return nullptr;
}

WN_FRAME_DATA* CAcqDrawThread::__WaitNewestFrame(int64_t bound, bool whileEmpty) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto nextWarning = start + std::chrono::seconds(1);
    for (;;) {
        bool olderOnly = false;
        if (WN_FRAME_DATA* frame = __TakeNewestFrame(bound, olderOnly)) {
            return frame;
        }
        if (!olderOnly && !whileEmpty) {
            return nullptr;
        }
        // The give-up test sits inside the once-a-second branch, so a wait is abandoned only
        // together with a warning, about five seconds in.
        if (Clock::now() >= nextWarning) {
            ZV_WARNING << "Still waiting for the newest RGB frame";
            nextWarning += std::chrono::seconds(1);
            if (Clock::now() - start > std::chrono::seconds(5)) {
                return nullptr;  // the processing thread no longer returns frames
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CAcqDrawThread::__ReturnFrame(WN_FRAME_DATA* frame) { m_owner->GetQueueManager().PushFront(QUEUE_RGB, frame); }

void CAcqDrawThread::__CountIfNew(const WN_FRAME_DATA* frame, DRAW_STATE& state) {
    if (frame->FrameNumber > state.LastFrameNumber) {
        m_owner->GetDisplayCounter().CountFrame();
        state.LastFrameNumber = frame->FrameNumber;
    }
}

bool CAcqDrawThread::__ReportPixel(const DRAW_PARAM& param, DRAW_STATE& state, const QImage& image) {
    QPoint cursor;
    bool inside = false;
    m_owner->GetCursor(cursor, inside);
    state.CursorX = cursor.x();
    state.CursorY = cursor.y();
    QRgb value = 0;
    QPoint position;
    if (!inside || !CDrawingOptimizer::GetPixel(QRectF(param.Destination), param.Source, image, cursor, value,
                                                 position)) {
        emit SigPixelPosChanged(QPoint(-1, -1));
        return false;
    }
    // The buffer's bytes are blue, green, red: what QImage reads as red is blue and the reverse.
    emit SigPixelPosChanged(position);
    // Buffer bytes 10, 20, 30 are read as red 10 and blue 30, and go out as red 30, green 20, blue
    // 10.
    emit SigPixelValueChanged(qRgba(qBlue(value), qGreen(value), qRed(value), 255));
    return true;
}

QImage CAcqDrawThread::__FrameImage(const WN_FRAME_DATA* frame) {
    return QImage(frame->Buffer, static_cast<int>(frame->Width), static_cast<int>(frame->Height),
                  static_cast<int>(QmRgb24Stride(frame->Width)), QImage::Format_RGB888);
}
