// The drawing thread of an acquisition window: paints the newest RGB frame straight from the
// window's QUEUE_RGB (borrowed, never copied), counts each new frame once for the display rate,
// reports the pixel under the cursor, and keeps a copy of the last frame when acquisition stops.
#pragma once

#include <QPoint>
#include <QRgb>

#include "childwindow/DrawThread.h"
#include "childwindow/FrameRateCounter.h"
#include "childwindow/QueueManager.h"

class IAcqDrawOwner {
public:
    virtual ~IAcqDrawOwner() = default;
    virtual CQueueManager& GetQueueManager() = 0;
    virtual int64_t GetCurrentFrameNumber() = 0;
    virtual CFrameRateCounter& GetDisplayCounter() = 0;
    // The cursor as the GUI thread last recorded it (mouse move, enter, leave), in client coordinates.
    virtual void GetCursor(QPoint& position, bool& inside) = 0;
};

class CAcqDrawThread : public CDrawThread {
    Q_OBJECT
public:
    explicit CAcqDrawThread(IAcqDrawOwner* owner, CDispTime::NowFunction now = &CDispTime::Clock::now);
    ~CAcqDrawThread() override;

signals:
    void SigPixelPosChanged(QPoint position);  // (-1, -1): not over the image
    void SigPixelValueChanged(QRgb value);

protected:
    void _DoDrawImage(DRAW_PARAM& param, DRAW_STATE& state) override;
    void _DoProcessMouseMoveEvent(DRAW_PARAM& param, DRAW_STATE& state) override;
    void _DoProcessCursorLeave() override;
    void _DoProcessStopAcqEvent(DRAW_STATE& state) override;
    void _DoCopyLastImage(DRAW_STATE& state) override;
    void _DoIdle(DRAW_PARAM& param, DRAW_STATE& state) override;

private:
    // The newest frame numbered at least bound, borrowed from QUEUE_RGB, in one look at each queued
    // frame; null when none qualifies, with olderOnly set when frames were queued but all older.
    WN_FRAME_DATA* __TakeNewestFrame(int64_t bound, bool& olderOnly);
    // The same, waiting with 1 ms pauses (warning each second, 5 s at most) while every queued
    // frame is older, and with whileEmpty also while none is queued. Frames all older mean the
    // newer one is being converted: the processing thread takes its next RGB frame from the
    // front, where the frame shown last went back. A redraw that gave up then would lose the
    // clear of the margins that a resize or a tiling posted it for.
    WN_FRAME_DATA* __WaitNewestFrame(int64_t bound, bool whileEmpty);
    void __ReturnFrame(WN_FRAME_DATA* frame);
    void __CountIfNew(const WN_FRAME_DATA* frame, DRAW_STATE& state);
    // Emits the position and the colour of the pixel under the cursor, or (-1, -1); true on a pixel.
    bool __ReportPixel(const DRAW_PARAM& param, DRAW_STATE& state, const QImage& image);
    static QImage __FrameImage(const WN_FRAME_DATA* frame);  // wraps the buffer, no copy

    IAcqDrawOwner* m_owner;
};
