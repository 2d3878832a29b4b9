/*
 * Runs a worker thread that takes commands from a queue, applies each to its own drawing state and
 * then calls the drawing hook of a derived class. Other threads only post commands and leave
 * parameters, frame interval or pictures in members guarded by locks; the worker copies these when
 * the matching command comes up. New-image commands are throttled to the frame interval by
 * deferring one draw. Locks nest in the order parameter, queue, rate, and the exchange lock is
 * released before posting.
 */
#include "childwindow/DrawThread.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <chrono>

#include "mainwindow/Diagnostics.h"

// The window background colour is read once here, so the worker never has to ask the application
// for its palette. Without a GUI application the colour members keep their initial values.
CDrawThread::CDrawThread(CDispTime::NowFunction now) : m_displayStopwatch(now) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        const QColor base = QGuiApplication::palette().color(QPalette::Base);
        m_red = static_cast<uint8_t>(base.red());
        m_green = static_cast<uint8_t>(base.green());
        m_blue = static_cast<uint8_t>(base.blue());
    }
}

// By now the derived part is gone and the hooks resolve to the base versions, so a derived class
// has to stop the thread in its own destructor.
CDrawThread::~CDrawThread() { Stop(); }

void CDrawThread::Start() {
    {
        // Cleared before the thread starts; clearing it later could wipe out the mark left by a
        // run that ended quickly.
        std::lock_guard<std::mutex> lock(m_exchangeLock);
        m_exchangeEnded = false;
    }
    start(QThread::InheritPriority);
}

void CDrawThread::Stop() {
    if (!isRunning()) {
        return;  // a quit left queued would end the next start at once
    }
    // The quit goes to the end of the queue, so commands posted earlier are still carried out.
    PostCommand(DRAW_CMD_QUIT, true);
    while (!wait(kStopWarningMs)) {
        ZV_WARNING << "Drawing thread has waited for more than 200 ms to exit";
        PostCommand(DRAW_CMD_QUIT, true);
    }
}

// New images are the only throttled command. At an interval of 40 ms with 15 ms elapsed, the delay
// is 25 and the draw falls due at 40; with 39.8 elapsed the delay rounds to 0 and the command is
// queued at once.
void CDrawThread::PostCommand(int32_t command, bool throttle) {
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (command == DRAW_CMD_NEW_IMAGE) {
        if (m_deferredDue >= 0) {
            return;  // the deferred draw will show the newest frame
        }
        double interval;
        {
            std::lock_guard<std::mutex> rate(m_rateLock);
            interval = m_frameInterval;
        }
        const double elapsed = m_displayStopwatch.Elapsed();
        const int delay = throttle && elapsed < interval ? static_cast<int>(interval - elapsed + 0.5) : 0;
        if (delay > 0) {
            // The deadline is a stopwatch reading, negative when none is pending. It stays valid
            // because the stopwatch is not restarted while a draw is deferred.
            m_deferredDue = elapsed + delay;
            m_wakeUp.notify_one();  // the worker shortens its wait to the deadline
            return;
        }
        m_displayStopwatch.Restart();
    }
    __PostCommand(command);
}

void CDrawThread::EnableDrawing(const DRAW_PARAM& param) { __SetParam(param, 1); }
void CDrawThread::DisableDrawing(const DRAW_PARAM& param) { __SetParam(param, 0); }
void CDrawThread::SetDrawParam(const DRAW_PARAM& param) { __SetParam(param, -1); }

void CDrawThread::SetFrameRate(int framesPerSecond) {
    if (framesPerSecond <= 0) {
        ZV_WARNING << "Invalid parameter";
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_rateLock);
        m_frameInterval = 1000.0 / framesPerSecond;
    }
    // Posted after the rate lock is released: PostCommand takes the queue lock first and the rate
    // lock inside it, so the reverse order here could deadlock.
    PostCommand(DRAW_CMD_SET_FRAME_RATE, true);
}

bool CDrawThread::IsIdle() {
    std::lock_guard<std::mutex> lock(m_queueLock);
    // A command already taken counts until its drawing is finished; a deferred draw that is not
    // yet due does not count.
    return m_commands.empty() && m_commandInProgress == 0;
}

bool CDrawThread::IsAcquiring() {
    std::lock_guard<std::mutex> lock(m_acquiringLock);
    return m_acquiring;
}

CImageData CDrawThread::GetExchangeImage() {
    std::lock_guard<std::mutex> lock(m_exchangeLock);
    return m_exchangeImage.Copy();
}

// Empties the slot instead of copying the picture, so a second call gets an empty image.
CImageData CDrawThread::TakeExchangeImage() {
    std::lock_guard<std::mutex> lock(m_exchangeLock);
    CImageData taken = m_exchangeImage;
    m_exchangeImage = CImageData();
    return taken;
}

void CDrawThread::SetExchangeImage(const CImageData& image) {
    // Copied before locking, so the worker is not held up for the length of a copy.
    CImageData copy = image.Copy();
    std::lock_guard<std::mutex> lock(m_exchangeLock);
    m_exchangeImage = copy;
}

std::future<CImageData> CDrawThread::RequestExchangeImage() {
    std::promise<CImageData> request;
    std::future<CImageData> answer = request.get_future();
    {
        // Flag and list share one lock: a request either sees that the thread has ended, or is in
        // the list when the ending thread clears it.
        std::lock_guard<std::mutex> lock(m_exchangeLock);
        if (m_exchangeEnded) {
            return answer;  // broken: nobody would answer
        }
        m_exchangeRequests.push_back(std::move(request));
    }
    PostCommand(DRAW_CMD_COPY_LAST_IMAGE, true);
    return answer;
}

// The copy goes to the requests and leaves the slot: it is theirs, and it would otherwise stay
// in memory until the next copy.
void CDrawThread::__AnswerExchangeRequests(bool ended) {
    std::vector<std::promise<CImageData>> requests;
    CImageData image;
    {
        std::lock_guard<std::mutex> lock(m_exchangeLock);
        m_exchangeEnded = ended;
        if (m_exchangeRequests.empty()) {
            return;
        }
        requests.swap(m_exchangeRequests);
        image = m_exchangeImage;
        m_exchangeImage = CImageData();
    }
    // When the thread has ended, the promises are destroyed unanswered on return, which makes each
    // waiting future throw broken_promise. Otherwise one copy serves every request collected so
    // far.
    if (!ended) {
        for (std::promise<CImageData>& answer : requests) {
            answer.set_value(image);
        }
    }
}

std::deque<int32_t> CDrawThread::GetPendingCommands() {
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_commands;
}

void CDrawThread::run() {
    DRAW_STATE state;
    // Parameters handed over before the start hold from the first command on: a later update
    // posted again moves the pending one behind the commands that came meanwhile.
    DRAW_PARAM param;
    {
        std::lock_guard<std::mutex> lock(m_paramLock);
        param = m_param;
    }
    param.Red = m_red;
    param.Green = m_green;
    param.Blue = m_blue;
    state.PixelInfoClock.Start();
    while (!state.Quit) {
        const int32_t command = _WaitCommand(kWaitMs);
        // 0 means no command came in time; the idle hook then runs instead of a draw.
        if (command == 0) {
            _DoIdle(param, state);
            continue;
        }
        try {
            _ApplyCommand(command, param, state);
            if (!state.Quit) {
                _DoDrawImage(param, state);
            }
        } catch (...) {
            // Without this, IsIdle would keep reporting a command in progress after the exception.
            _FinishCommand();
            throw;
        }
        // A paint request holds for one draw only.
        state.PaintType = 0;
        _FinishCommand();
    }
    __AnswerExchangeRequests(true);
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_commands.clear();  // what came after the quit is dropped
}

// A macro, so that __LINE__ gives the line of the hook that was called; name must be a string
// literal to be joined to the class name.
#define ZV_BASE_HOOK(name) LogInvalidVirtualCall(InitErrorLogPath(), __FILE__, __LINE__, "CDrawThread::" name)

void CDrawThread::_DoDrawImage(DRAW_PARAM&, DRAW_STATE&) { ZV_BASE_HOOK("_DoDrawImage"); }
void CDrawThread::_DoProcessMouseMoveEvent(DRAW_PARAM&, DRAW_STATE&) { ZV_BASE_HOOK("_DoProcessMouseMoveEvent"); }
void CDrawThread::_DoProcessCursorLeave() { ZV_BASE_HOOK("_DoProcessCursorLeave"); }
void CDrawThread::_DoProcessStopAcqEvent(DRAW_STATE&) { ZV_BASE_HOOK("_DoProcessStopAcqEvent"); }
void CDrawThread::_DoCopyLastImage(DRAW_STATE&) { ZV_BASE_HOOK("_DoCopyLastImage"); }
void CDrawThread::_DoIdle(DRAW_PARAM&, DRAW_STATE&) { ZV_BASE_HOOK("_DoIdle"); }

int32_t CDrawThread::_WaitCommand(int milliseconds) {
    std::unique_lock<std::mutex> lock(m_queueLock);
    // The check also acts: a deferred draw that has come due is moved into the queue.
    auto ready = [&] { return __TakeDueDeferredDraw() || !m_commands.empty(); };
    if (!ready()) {
        double wait = milliseconds;
        if (m_deferredDue >= 0) {
            wait = std::min(wait, std::max(0.0, m_deferredDue - m_displayStopwatch.Elapsed()));
        }
        // With 100 ms asked and a draw due in 12, the wait is 12. An early wake-up is harmless:
        // the check runs once more and the caller may simply get 0.
        m_wakeUp.wait_for(lock, std::chrono::duration<double, std::milli>(wait));
        ready();
    }
    return __TakeCommand();
}

void CDrawThread::_ApplyCommand(int32_t command, DRAW_PARAM& param, DRAW_STATE& state) {
    auto setAcquiring = [&](bool acquiring) {
        state.Acquiring = acquiring;
        std::lock_guard<std::mutex> lock(m_acquiringLock);
        m_acquiring = acquiring;
    };
    switch (command) {
    case DRAW_CMD_QUIT:
        state.Quit = true;
        break;
    case DRAW_CMD_ACQ_STARTED:
        setAcquiring(true);
        state.LastFrameNumber = -1;
        break;
    case DRAW_CMD_ACQ_STOPPED:
        // The hook runs while the state still says acquiring; the flag is cleared afterwards and
        // one more draw follows.
        _DoProcessStopAcqEvent(state);
        setAcquiring(false);
        state.PaintType = 1;
        break;
    case DRAW_CMD_REDRAW:
        state.PaintType = 2;
        break;
    case DRAW_CMD_SET_FRAME_RATE: {
        std::lock_guard<std::mutex> lock(m_rateLock);
        state.FrameInterval = m_frameInterval;
        break;
    }
    case DRAW_CMD_NEW_IMAGE:
        state.PaintType = 1;
        break;
    case DRAW_CMD_MOUSE_MOVE:
        _DoProcessMouseMoveEvent(param, state);
        break;
    case DRAW_CMD_UPDATE_DRAW_PARAMS: {
        std::lock_guard<std::mutex> lock(m_paramLock);
        param = m_param;
        // The assignment above overwrote the colours, and __SetParam never stores any, so they are
        // put back.
        param.Red = m_red;
        param.Green = m_green;
        param.Blue = m_blue;
        break;
    }
    case DRAW_CMD_SIZE_CHANGED:
        state.PaintType = 3;
        break;
    case DRAW_CMD_COPY_LAST_IMAGE:
        // The hook has to run first, since the answer is taken from the exchange slot.
        _DoCopyLastImage(state);
        __AnswerExchangeRequests(false);
        break;
    case DRAW_CMD_GRAB_IMAGE:
        state.Image = GetExchangeImage();
        break;
    case DRAW_CMD_CURSOR_ENTER:
        state.CursorInside = true;
        break;
    case DRAW_CMD_CURSOR_LEAVE:
        state.CursorInside = false;
        _DoProcessCursorLeave();
        break;
    default:
        ZV_WARNING << "Unknown command";
        break;
    }
}

void CDrawThread::_FinishCommand() {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_commandInProgress = 0;
}

// The caller holds the queue lock. A command is queued at most once, and posting it again moves it
// to the end: redraw, mouse move plus another redraw becomes mouse move, redraw.
void CDrawThread::__PostCommand(int32_t command) {
    m_commands.erase(std::remove(m_commands.begin(), m_commands.end(), command), m_commands.end());
    m_commands.push_back(command);
    m_wakeUp.notify_one();
}

int32_t CDrawThread::__TakeCommand() {
    if (m_commands.empty()) {
        return 0;
    }
    // Marked under the same lock as the removal, so IsIdle cannot see a gap between the two.
    m_commandInProgress = m_commands.front();
    m_commands.pop_front();
    return m_commandInProgress;
}

bool CDrawThread::__TakeDueDeferredDraw() {
    if (m_deferredDue < 0 || m_displayStopwatch.Elapsed() < m_deferredDue) {
        return false;
    }
    m_deferredDue = -1;
    m_displayStopwatch.Restart();
    // Calls the inner function because the queue lock is already held, and the mutex is not
    // recursive.
    __PostCommand(DRAW_CMD_NEW_IMAGE);
    return true;
}

// A negative enabled leaves drawing switched as it was; 0 and 1 set it.
void CDrawThread::__SetParam(const DRAW_PARAM& param, int enabled) {
    std::lock_guard<std::mutex> lock(m_paramLock);
    if (enabled >= 0) {
        m_param.Enabled = enabled != 0;
    }
    m_param.Target = param.Target;
    m_param.Destination = param.Destination;
    m_param.Source = param.Source;
    PostCommand(DRAW_CMD_UPDATE_DRAW_PARAMS, true);
}
