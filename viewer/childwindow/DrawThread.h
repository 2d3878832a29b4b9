// The thread that paints an image window: any thread posts drawing commands, the worker takes them
// one at a time, updates its drawing state and calls the paint hook. New frames pass a display-rate
// throttle; a frame that comes too early is drawn once the interval is over, from a deadline inside
// the worker's own wait (no timer thread that could outlive the object).
#pragma once

#include <QRect>
#include <QThread>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <vector>

#include "childwindow/DispTime.h"
#include "mainwindow/ImageData.h"

enum DRAW_CMD : int32_t {
    DRAW_CMD_QUIT = 1,
    DRAW_CMD_ACQ_STARTED = 2,
    DRAW_CMD_ACQ_STOPPED = 3,
    DRAW_CMD_REDRAW = 4,
    DRAW_CMD_SET_FRAME_RATE = 5,
    DRAW_CMD_NEW_IMAGE = 6,
    DRAW_CMD_MOUSE_MOVE = 7,
    DRAW_CMD_UPDATE_DRAW_PARAMS = 8,
    DRAW_CMD_SIZE_CHANGED = 9,
    DRAW_CMD_COPY_LAST_IMAGE = 10,
    DRAW_CMD_GRAB_IMAGE = 11,
    DRAW_CMD_CURSOR_ENTER = 12,
    DRAW_CMD_CURSOR_LEAVE = 13,
};

class CPaintTarget;  // the window's back buffer, which the painter composes into

struct DRAW_PARAM {
    bool Enabled = true;
    CPaintTarget* Target = nullptr;
    QRect Destination;  // in the window's client coordinates
    QRect Source;       // in image pixels, rows from the top of the picture
    uint8_t Red = 255, Green = 255, Blue = 255;
};

struct DRAW_STATE {
    bool Quit = false;
    bool Acquiring = false;
    int32_t PaintType = 0;  // 0 nothing, 1 direct, 2 double-buffered, 3 background only
    bool CursorInside = false;
    int32_t CursorX = 0, CursorY = 0;
    CDispTime PixelInfoClock;
    int64_t LastFrameNumber = -1;
    double FrameInterval = 1000.0 / 60;
    CImageData Image;
    QRect ImageRect;
};

class CDrawThread : public QThread {
    Q_OBJECT
public:
    explicit CDrawThread(CDispTime::NowFunction now = &CDispTime::Clock::now);
    ~CDrawThread() override;

    // Starts the worker; called by the owner once it is complete, so that the worker only ever
    // calls the derived hooks. A subclass stops the worker in its own destructor for the same reason.
    void Start();
    void Stop();

    void PostCommand(int32_t command, bool throttle);
    void EnableDrawing(const DRAW_PARAM& param);
    void DisableDrawing(const DRAW_PARAM& param);
    void SetDrawParam(const DRAW_PARAM& param);
    void SetFrameRate(int framesPerSecond);
    bool IsIdle();
    bool IsAcquiring();
    CImageData GetExchangeImage();
    // The exchange image itself, without a copy; the slot is empty afterwards. For the GUI
    // thread, which must not copy a large picture.
    CImageData TakeExchangeImage();
    void SetExchangeImage(const CImageData& image);
    // Posts DRAW_CMD_COPY_LAST_IMAGE; the future gets the exchange image once the worker has
    // copied it (shared, not copied again), or breaks when the worker ends first.
    std::future<CImageData> RequestExchangeImage();
    // The commands waiting for the worker, oldest first.
    std::deque<int32_t> GetPendingCommands();

protected:
    void run() override;
    virtual void _DoDrawImage(DRAW_PARAM& param, DRAW_STATE& state);
    virtual void _DoProcessMouseMoveEvent(DRAW_PARAM& param, DRAW_STATE& state);
    virtual void _DoProcessCursorLeave();
    virtual void _DoProcessStopAcqEvent(DRAW_STATE& state);
    virtual void _DoCopyLastImage(DRAW_STATE& state);
    virtual void _DoIdle(DRAW_PARAM& param, DRAW_STATE& state);

    // The next command, waiting at most the given time for one; 0 when none came. A deferred new
    // frame that has become due is posted first.
    int32_t _WaitCommand(int milliseconds);
    // Applies one command to the state, as the worker does before it paints.
    void _ApplyCommand(int32_t command, DRAW_PARAM& param, DRAW_STATE& state);
    void _FinishCommand();

private:
    void __PostCommand(int32_t command);                 // queue lock held
    int32_t __TakeCommand();                             // queue lock held
    bool __TakeDueDeferredDraw();                        // queue lock held
    void __SetParam(const DRAW_PARAM& param, int enabled);  // -1 keeps the flag
    // Gives every waiting request the exchange image, or breaks them all when ended.
    void __AnswerExchangeRequests(bool ended);

    std::mutex m_paramLock;
    DRAW_PARAM m_param;
    std::mutex m_rateLock;
    double m_frameInterval = 1000.0 / 60;
    // One mutex for the queue, the throttle and the wake-up condition: a post can never fall
    // between the worker's empty take and its wait.
    std::mutex m_queueLock;
    std::condition_variable m_wakeUp;
    std::deque<int32_t> m_commands;
    int32_t m_commandInProgress = 0;
    CDispTime m_displayStopwatch;  // since the last new frame let through
    double m_deferredDue = -1;     // stopwatch ms at which the deferred new frame is due; -1: none
    std::mutex m_acquiringLock;
    bool m_acquiring = false;
    std::mutex m_exchangeLock;
    CImageData m_exchangeImage;
    std::vector<std::promise<CImageData>> m_exchangeRequests;  // answered at the next copy
    bool m_exchangeEnded = false;                              // the worker has ended: none is taken
    uint8_t m_red = 255, m_green = 255, m_blue = 255;
    static constexpr int kWaitMs = 20;
    static constexpr int kStopWarningMs = 200;
};
