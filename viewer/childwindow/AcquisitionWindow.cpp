/*
 * Carries camera frames from the acquisition callback to the screen and keeps the last one for
 * saving. OnNewFrame copies each accepted frame from QUEUE_RAW_FREE's stock into QUEUE_RAW_FULL
 * and signals WaitNewFrame; the processing thread and the drawing thread do the rest, and
 * paintEvent only presents the finished back buffer. A start readies queues and geometry before
 * the processing thread runs; a stop ends processing first, then drawing, and only then releases
 * the queues. State read by several threads, such as the cursor, the frame number and the display
 * flags, has its own locks.
 */
#include "childwindow/AcquisitionWindow.h"

#include <QDebug>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimerEvent>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "childwindow/ValidBits.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"
#include "plugin/PluginManager.h"

namespace {

// Waits for the other thread's condition with 1 ms pauses, warning every second; false when it
// has not come within the limit.
template <class Condition>
bool WaitWithPauses(Condition condition, std::chrono::milliseconds limit, const char* what) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto nextWarning = start + std::chrono::seconds(1);
    // The condition is tried before the clock is read, so it runs at least once whatever the
    // limit. It may have effects: callers here take a frame or process events in it, and it is not
    // run again once true.
    while (!condition()) {
        const auto now = Clock::now();
        if (now - start >= limit) {
            return false;
        }
        if (now >= nextWarning) {
            ZV_WARNING << what;
            nextWarning += std::chrono::seconds(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

PLUGIN_IMAGE_INFO ImageInfo(const FRAME_INFO& info, uint32_t pixelFormat) {
    PLUGIN_IMAGE_INFO image;
    // Zeroed first, so that fields not filled in below reach the plug-ins as zero.
    std::memset(&image, 0, sizeof(image));
    image.PixelFormat = static_cast<int32_t>(pixelFormat);
    image.Width = static_cast<int32_t>(info.Width);
    image.Height = static_cast<int32_t>(info.Height);
    image.ImageSize = static_cast<int32_t>(info.ImageSize);
    return image;
}

// Longer than the drawing thread's own frame wait of about five seconds, so a handler stuck in
// that wait gives up before the window does.
constexpr auto kThreadWaitLimit = std::chrono::seconds(10);

}  // namespace

CAcquisitionWindow::CAcquisitionWindow(QWidget* parent)
    : CResizeWindow(parent), m_paintTarget(this), m_drawThread(this), m_processThread(this) {
    m_drawParam.Target = &m_paintTarget;
    m_rawImage = std::make_shared<CRawImage>();
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel comes from the back buffer
    const bool connected =
        connect(&m_drawThread, &CAcqDrawThread::SigPixelPosChanged, this,
                [this](QPoint position) { emit SigPixelPosChanged(position, this); }) &&
        connect(&m_drawThread, &CAcqDrawThread::SigPixelValueChanged, this,
                [this](QRgb value) { emit SigPixelValueChanged(value, this); });
    // The constructor cannot return a failure, so it is left in MainSpace for the creator to
    // check; construction itself goes on.
    if (!connected) {
        MainSpace::SetConstructSuccess(false);
        MainSpace::SetConstructErrorText(tr("Failed to create child window"));
    }
    m_drawThread.SetDrawParam(m_drawParam);
    // The window is complete as far as the drawing thread reaches it; the processing thread,
    // which also asks the subclass for its plug-ins, starts only with an acquisition.
    m_drawThread.Start();
}

CAcquisitionWindow::~CAcquisitionWindow() {
    // Processing ends before drawing, as in __StopThreads, and both end while the queues and locks
    // they use still exist.
    m_processThread.Stop();
    m_drawThread.Stop();
}

Plugin::IPluginManager* CAcquisitionWindow::DoGetPluginManager() {
    LogInvalidVirtualCall(InitErrorLogPath(), "childwindow\\AcquisitionWindow", 221,
                          "CAcquisitionWindow::DoGetPluginManager");
    // Null means no plug-ins: both __StartAcq and __SendPluginMessage accept it.
    return nullptr;
}

// A subclass supplies the real format here. __StartAcq refuses the result when width, height or
// image size is zero.
FRAME_INFO CAcquisitionWindow::_DoGetFrameInfo() {
    LogInvalidVirtualCall(InitErrorLogPath(), "childwindow\\AcquisitionWindow", 267,
                          "CAcquisitionWindow::_DoGetFrameInfo");
    return FRAME_INFO();
}

void CAcquisitionWindow::OnNewFrame(WN_FRAME_DATA* frame) {
    if (frame == nullptr) {
        ZV_WARNING << "NULL GenTL WN_FRAME_DATA pointer";
        return;
    }
    if (frame->Buffer == nullptr) {
        ZV_WARNING << "NULL GenTL WN_FRAME_DATA::pImgBuffer pointer";
        return;
    }
    // UserPointer must hold the address of the CAcquisitionWindow itself, since the cast cannot
    // check it.
    auto* window = static_cast<CAcquisitionWindow*>(frame->UserPointer);
    if (window == nullptr) {
        ZV_WARNING << "Null pointer";
        return;
    }
    if (frame->IsIncomplete) {
        // Counted even when such frames are not shown. A hidden one stops here and never enters
        // the acquisition rate.
        window->m_incompleteFrames.fetch_add(1, std::memory_order_relaxed);
        if (!window->IsShowIncompleteFrame()) {
            return;
        }
    }
    // Counted before storing, so a frame later dropped for want of a free buffer still counts as
    // acquired.
    window->m_acquisitionCounter.CountFrame();
    window->__StoreFrame(*frame);
}

// Copies the camera's frame into a queue buffer without waiting for one. Once a buffer has been
// taken, every way out puts it back in a queue, or the stock would shrink for the rest of the
// acquisition.
void CAcquisitionWindow::__StoreFrame(const WN_FRAME_DATA& camera) {
    WN_FRAME_DATA* frame = m_queues.PopFront(QUEUE_RAW_FREE);
    if (frame == nullptr) {
        m_droppedFrames.fetch_add(1, std::memory_order_relaxed);  // the road is busy: drop, never wait
        return;
    }
    if (frame->Buffer == nullptr) {
        m_queues.PushBack(QUEUE_RAW_FREE, frame);
        ZV_WARNING << "NULL ZorvinView WN_FRAME_DATA::pImgBuffer pointer";
        return;
    }
    // The camera may deliver more bytes than the buffer holds, but not fewer: a 1000-byte buffer
    // takes the first 1000 of 1200 bytes, while 900 are refused because the copy would read past
    // their end.
    if (frame->Width != camera.Width || frame->Height != camera.Height || frame->ImageSize > camera.ImageSize) {
        m_queues.PushBack(QUEUE_RAW_FREE, frame);
        ZV_WARNING << "Image size is not the same";
        return;
    }
    std::memcpy(frame->Buffer, camera.Buffer, frame->ImageSize);
    frame->FrameNumber = camera.FrameNumber;
    // Queued before the signal, so that a woken thread finds the frame already there.
    m_queues.PushBack(QUEUE_RAW_FULL, frame);
    std::lock_guard<std::mutex> lock(m_newFrameLock);
    ++m_newFrameSignals;
    m_newFrame.notify_one();
}

bool CAcquisitionWindow::WaitNewFrame(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(m_newFrameLock);
    // Signals are counted, not just flagged: three frames stored before anyone waits let three
    // calls return true at once. Each successful call uses up one signal.
    const bool came = m_newFrame.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                          [this] { return m_newFrameSignals > 0; });
    if (came) {
        --m_newFrameSignals;
    }
    return came;
}

bool CAcquisitionWindow::SlotStartAcq(QString& error) {
    if (m_acquiring) {
        return true;
    }
    // Records how far a failed start got. Once the processing thread runs and the drawing thread
    // has been told, both must be stopped; before that, only the queues need undoing.
    bool roadStarted = false;
    const bool started = __StartAcq(error, roadStarted);
    if (!started && !m_acquiring) {
        if (m_fpsTimerId != 0) {
            killTimer(m_fpsTimerId);
            m_fpsTimerId = 0;
        }
        // Threads told of an acquisition must hear of its end before the queues go.
        if (roadStarted) {
            __StopThreads();
        } else {
            m_queues.Uninit();
        }
    }
    return started;
}

bool CAcquisitionWindow::__StartAcq(QString& error, bool& roadStarted) {
    {
        QMutexLocker lock(&m_displayValidLock);
        // Cleared so that EmitDispImgValidOnce can announce the first image of this acquisition as
        // well.
        m_displayValid = false;
    }
    // With -1 as the bound, a stop before the first image still accepts an RGB frame numbered -1
    // and then clears the kept image.
    SetCurrentFrameNumber(-1);
    m_droppedFrames = 0;
    m_incompleteFrames = 0;
    // Emptied just before the call and tested just after it: this is how _DoGetFrameInfo reports a
    // failure with a text of its own.
    m_frameInfoFailure.clear();
    FRAME_INFO raw = _DoGetFrameInfo();
    if (!m_frameInfoFailure.isEmpty()) {
        error = m_frameInfoFailure;
        return false;
    }
    if (raw.Width == 0 || raw.Height == 0 || raw.ImageSize == 0) {
        error = tr("Image size is invalid");
        return false;
    }
    FRAME_INFO rgb = raw;
    // Three bytes a pixel, with each row rounded up to a multiple of four: a width of 5 gives 15
    // bytes, padded to 16, so 4 rows take 64.
    rgb.ImageSize = ((raw.Width * 3 + 3) & ~uint64_t(3)) * raw.Height;
    rgb.IsIncomplete = 0;
    raw.IsIncomplete = 0;
    m_pluginManager = DoGetPluginManager();
    if (m_pluginManager != nullptr) {
        PLUGIN_MSG message;
        std::memset(&message, 0, sizeof(message));
        message.MsgType = PLUGIN_MSG_START_ACQ;
        message.RawImageInfo = ImageInfo(raw, raw.PixelFormat);
        message.RGBImageInfo = ImageInfo(rgb, raw.PixelFormat);
        __SendPluginMessage(message);
    }
    bool initialised = false;
    try {
        initialised = m_queues.Init(raw, rgb, m_rawFrameCount, m_rgbFrameCount, error);
    } catch (const std::exception&) {
        // A failed allocation, for instance, becomes an ordinary start failure instead of leaving
        // the slot as an exception.
        initialised = false;
    }
    if (!initialised) {
        error += tr("Failed to init queue manager");
        return false;
    }
    // Geometry and valid bits are settled before the processing thread starts, so the first frame
    // is already converted and drawn with them.
    __LayOutImage(raw);
    __ChooseValidBits(raw.PixelFormat);
    m_processThread.Start();
    __Post(DRAW_CMD_ACQ_STARTED);
    roadStarted = true;
    m_acquisitionCounter.Reset();
    m_displayCounter.Reset();
    emit SigFpsChanged(m_acquisitionCounter.GetTotal(), m_acquisitionCounter.GetFps(), m_displayCounter.GetFps());
    m_fpsTimerId = _StartFpsTimer();
    if (m_fpsTimerId == 0) {
        ZV_WARNING << "Failed to start FPS timer";
        // roadStarted is set by now, so SlotStartAcq stops both threads again.
        return false;
    }
    repaint();
    // Set last: until here GetLastRawImage and LendLastRawImage still serve the image kept from
    // the previous acquisition.
    m_acquiring = true;
    return true;
}

void CAcquisitionWindow::__LayOutImage(const FRAME_INFO& info) {
    const int width = static_cast<int>(info.Width);
    const int height = static_cast<int>(info.Height);
    if (_GetImageWidth() != width || _GetImageHeight() != height) {
        _SetImageSize(width, height);
        __Post(DRAW_CMD_SIZE_CHANGED);
        _ZoomImage(GetZoomStyle());
    }
    // No image area yet means a first layout, computed from the zoom style. Otherwise the image is
    // laid out again with factor 1.0 around the window's centre; for a 640-pixel width that is (0
    // + 639) / 2 = 319.
    if (GetImageArea().width() == 0 && GetImageArea().height() == 0) {
        double percent = GetZoomPercent();
        _InitDrawingArea(GetZoomStyle(), width, height, this->width(), this->height(), &percent);
        _SetZoomPercent(percent);
    } else {
        const QRect area = rect();
        __ZoomAt(width, height, QPoint((area.left() + area.right()) / 2, (area.top() + area.bottom()) / 2), 1.0);
    }
    // The first frames may come before the next paint event: the drawing thread needs the geometry now.
    __HandOverDrawParam();
}

// Passes the geometry on only if it changed since the last hand-over. The parameters go first and
// the redraw command second, so that the redraw already uses them.
void CAcquisitionWindow::__HandOverDrawParam() {
    if (m_drawParamChanged) {
        m_drawThread.SetDrawParam(m_drawParam);
        m_drawParamChanged = false;
        __Post(DRAW_CMD_REDRAW);
    }
}

void CAcquisitionWindow::__ChooseValidBits(uint32_t pixelFormat) {
    const int depth = __GetValidBitCount(pixelFormat);
    // An unknown format keeps the present setting and the remembered depth.
    if (depth < 0) {
        ZV_WARNING << "Failed to get bit count";
        return;
    }
    // The depth of the previous format is needed to adapt the setting, so m_lastPixelDepth is
    // overwritten only afterwards.
    m_processThread.SetValidBits(__UpdateValidBits(m_processThread.GetValidBits(), depth, m_lastPixelDepth));
    m_lastPixelDepth = depth;
}

void CAcquisitionWindow::__SendPluginMessage(const PLUGIN_MSG& message) {
    // The manager remembered at the start is used, so the stop message goes to the one that got
    // the start message.
    Plugin::IPluginManager* manager = m_pluginManager;
    if (manager == nullptr) {
        return;
    }
    for (const Plugin::CPluginAgency& agency : manager->GetAllPluginAgencies()) {
        if (IPlugin* plugin = agency.GetPlugin()) {
            plugin->SlotProcessDemoMsg(message);
        }
    }
}

void CAcquisitionWindow::SlotStopAcq() {
    if (!m_acquiring) {
        return;
    }
    __StopThreads();
    // The timer runs until the threads have ended; the rates are then reset and sent once more, so
    // the display does not keep the last running values.
    killTimer(m_fpsTimerId);
    m_fpsTimerId = 0;
    m_acquisitionCounter.ResetRate();
    m_displayCounter.ResetRate();
    __EmitRates();
    m_acquiring = false;
    PLUGIN_MSG message;
    std::memset(&message, 0, sizeof(message));
    message.MsgType = PLUGIN_MSG_STOP_ACQ;
    __SendPluginMessage(message);
}

void CAcquisitionWindow::__StopThreads() {
    // Processing ends first, so no new frame is converted while the drawing thread looks for the
    // last one to keep.
    m_processThread.Stop();
    __Post(DRAW_CMD_ACQ_STOPPED);
    // Idle as well: a start the drawing thread has not taken yet would otherwise pass for a stop.
    if (!WaitWithPauses([this] { return m_drawThread.IsIdle() && !m_drawThread.IsAcquiring(); }, kThreadWaitLimit,
                        "Still waiting for the drawing thread to leave the acquisition")) {
        ZV_WARNING << "The drawing thread did not leave the acquisition";
    }
    // This points into a queue buffer, so its content must be taken and the pointer cleared before
    // Uninit. Replacing m_rawImage leaves an earlier loan of the old image valid, because the loan
    // shares its ownership.
    const WN_FRAME_DATA* last = m_processThread.GetLastRawFrame();
    // A new object: assigning an empty image would keep the old content.
    m_rawImage = last != nullptr ? std::make_shared<CRawImage>(last->Buffer, last->ImageSize)
                                 : std::make_shared<CRawImage>();
    m_processThread.SetLastRawFrame(nullptr);
    m_queues.Uninit();
}

void CAcquisitionWindow::__EmitRates() {
    emit SigFpsChanged(m_acquisitionCounter.GetTotal(), m_acquisitionCounter.GetFps(), m_displayCounter.GetFps());
}

void CAcquisitionWindow::closeEvent(QCloseEvent* event) {
    // Does nothing if no acquisition is running; otherwise the threads are done with the queues
    // before the window closes.
    SlotStopAcq();
    CResizeWindow::closeEvent(event);
}

void CAcquisitionWindow::timerEvent(QTimerEvent* event) {
    // Zero means that no rate timer is running, so an event still arriving after a stop is
    // ignored.
    if (event->timerId() != m_fpsTimerId || m_fpsTimerId == 0) {
        qDebug() << "Error: Unexpected timer event ID " << event->timerId();
        return;
    }
    m_acquisitionCounter.Update();
    m_displayCounter.Update();
    emit SigFpsChanged(m_acquisitionCounter.GetTotal(), m_acquisitionCounter.GetFps(), m_displayCounter.GetFps(),
                       this);
}

int CAcquisitionWindow::__GetValidBitCount(uint32_t pixelFormat) { return ValidBits::GetValidBitCount(pixelFormat); }

int CAcquisitionWindow::__UpdateValidBits(int validBits, int depth, int lastDepth) {
    return ValidBits::UpdateValidBits(validBits, depth, lastDepth);
}

void CAcquisitionWindow::SlotSetValidBits() {
    const int validBits = m_processThread.GetValidBits();
    const FRAME_INFO info = _DoGetFrameInfo();
    if (info.PixelFormat == 0) {
        QMessageBox::warning(this, tr("Waring"), tr("Failed to get pixel format"), QMessageBox::Ok);
        return;
    }
    const int depth = __GetValidBitCount(info.PixelFormat);
    if (depth < 0) {
        QMessageBox::warning(this, tr("Waring"), tr("Unsupport pixel format"), QMessageBox::Ok);
        return;
    }
    // Adapts the current setting to the present pixel format, which may differ from the one the
    // setting was made for. The dialog opens with this adapted value.
    const int before = __UpdateValidBits(validBits, depth, m_lastPixelDepth);
    m_lastPixelDepth = depth;
    CRaw2RGBParamDlg dialog(depth, before, this);
    connect(&dialog, &CRaw2RGBParamDlg::SigValidBitChanged, this, &CAcquisitionWindow::_SlotSetValidBits);
    // The dialog applies each change while it is open, through _SlotSetValidBits, so cancelling
    // has to put the earlier value back.
    if (dialog.exec() != QDialog::Accepted) {
        m_processThread.SetValidBits(before);
    }
}

void CAcquisitionWindow::_SlotSetValidBits(QM_VALID_BIT validBits) { m_processThread.SetValidBits(validBits); }

void CAcquisitionWindow::SlotShowIncompleteFrame(bool show) {
    // OnNewFrame reads this flag on the camera's thread while the GUI changes it.
    QMutexLocker lock(&m_showIncompleteLock);
    m_showIncomplete = show;
}

bool CAcquisitionWindow::IsShowIncompleteFrame() {
    QMutexLocker lock(&m_showIncompleteLock);
    return m_showIncomplete;
}

bool CAcquisitionWindow::IsDispImgValid() {
    QMutexLocker lock(&m_displayValidLock);
    return m_displayValid;
}

// Testing and setting under one lock makes a single caller the announcer for each acquisition. The
// signal goes out after the lock is released, because a directly connected slot that asks
// IsDispImgValid would otherwise block on the same mutex.
void CAcquisitionWindow::EmitDispImgValidOnce() {
    {
        QMutexLocker lock(&m_displayValidLock);
        if (m_displayValid) {
            return;
        }
        m_displayValid = true;
    }
    emit SigDispImgValid();
}

int64_t CAcquisitionWindow::GetCurrentFrameNumber() {
    QMutexLocker lock(&m_frameNumberLock);
    return m_currentFrameNumber;
}

void CAcquisitionWindow::SetCurrentFrameNumber(int64_t frameNumber) {
    QMutexLocker lock(&m_frameNumberLock);
    m_currentFrameNumber = frameNumber;
}

void CAcquisitionWindow::PostNewImage() { __Post(DRAW_CMD_NEW_IMAGE); }

CRawImage CAcquisitionWindow::GetLastRawImage() {
    if (!m_acquiring) {
        return *m_rawImage;
    }
    // During an acquisition nothing is handed out until an image has been announced as valid; the
    // caller then gets an empty image.
    WN_FRAME_DATA* frame = IsDispImgValid() ? __BorrowLastRawFrame() : nullptr;
    if (frame == nullptr) {
        return CRawImage();
    }
    CRawImage image(frame->Buffer, frame->ImageSize);
    // Returned to the back, where it was found, so the next request meets the newest frame first.
    m_queues.PushBack(QUEUE_RAW_FREE, frame);
    return image;
}

FRAME_LOAN CAcquisitionWindow::LendLastRawImage() {
    FRAME_LOAN loan;
    if (!m_acquiring) {
        const std::shared_ptr<CRawImage> kept = m_rawImage;
        // The pointer addresses the bytes but shares ownership of the whole image, so the loan
        // outlives a later replacement of m_rawImage. Without data the pointer is null and the
        // size stays 0.
        loan.Bytes = std::shared_ptr<const uint8_t>(kept, reinterpret_cast<const uint8_t*>(kept->GetData()));
        loan.Size = loan.Bytes ? static_cast<uint64_t>(kept->GetSize()) : 0;
        return loan;
    }
    WN_FRAME_DATA* frame = IsDispImgValid() ? __BorrowLastRawFrame() : nullptr;
    if (frame == nullptr) {
        return loan;
    }
    // Back at the front, where the camera's thread takes its next frame: a later save still finds
    // the newest frame at the back.
    const std::shared_ptr<WN_FRAME_DATA> lent(frame,
                                              [this](WN_FRAME_DATA* back) { m_queues.PushFront(QUEUE_RAW_FREE, back); });
    // Dropping the last copy of Bytes runs the deleter above, which returns the frame to the queue
    // instead of freeing it. The loan must therefore end while this window and its queues still
    // stand.
    loan.Bytes = std::shared_ptr<const uint8_t>(lent, frame->Buffer);
    loan.Size = frame->ImageSize;
    return loan;
}

WN_FRAME_DATA* CAcquisitionWindow::__BorrowLastRawFrame() {
    // The raw frame the processing thread gave back last is the newest numbered one of
    // QUEUE_RAW_FREE; the camera thread may hold them all for a moment.
    WN_FRAME_DATA* borrowed = nullptr;
    const bool found = WaitWithPauses(
        [&] {
            // One pass over the frames present, then a pause. A negative number marks a frame
            // without an image, which moves to the front: with 41 and -1 at the back, -1 is set
            // aside and 41 is taken. The caller must put the borrowed frame back.
            for (uint64_t tries = m_queues.GetNum(QUEUE_RAW_FREE); tries > 0; --tries) {
                WN_FRAME_DATA* frame = m_queues.PopBack(QUEUE_RAW_FREE);
                // Another thread emptied the queue after the count was read; the next try comes
                // after the pause.
                if (frame == nullptr) {
                    return false;
                }
                if (frame->FrameNumber >= 0) {
                    borrowed = frame;
                    return true;
                }
                m_queues.PushFront(QUEUE_RAW_FREE, frame);
            }
            return false;
        },
        std::chrono::seconds(2), "Still waiting for a free raw frame");
    if (!found) {
        ZV_WARNING << "No raw frame to copy";
    }
    return borrowed;
}

CImageData CAcquisitionWindow::CopyLastImage() {
    __Post(DRAW_CMD_COPY_LAST_IMAGE);
    // The drawing thread answers within its own frame wait; GUI events go on meanwhile.
    if (!WaitWithPauses(
            [this] {
                // Other slots can run in here, so the window's state may have changed by the time
                // CopyLastImage returns.
                MainSpace::ProcessEvents();
                return m_drawThread.IsIdle();
            },
            kThreadWaitLimit, "Still waiting for the drawing thread to copy the last image")) {
        ZV_WARNING << "The drawing thread did not copy the last image";
    }
    return m_drawThread.TakeExchangeImage();  // the drawing thread's own copy, handed over
}

void CAcquisitionWindow::GrabImage(const CImageData& image) {
    // Stored before the command is posted, so the drawing thread finds the image when it takes the
    // command.
    m_drawThread.SetExchangeImage(image);
    __Post(DRAW_CMD_GRAB_IMAGE);
}

void CAcquisitionWindow::SlotDisablePainting() { m_drawThread.DisableDrawing(m_drawParam); }

void CAcquisitionWindow::SlotEnablePainting() {
    m_drawThread.EnableDrawing(m_drawParam);
    // Frames that came while drawing was disabled were not painted, so the current one is asked
    // for now.
    __Post(DRAW_CMD_REDRAW);
}

void CAcquisitionWindow::SetDrawingGeometry(const QRect& destination, const QRect& source) {
    m_drawParam.Target = &m_paintTarget;
    m_drawParam.Destination = destination;
    m_drawParam.Source = source;
    // Only marked here; the next paintEvent hands it over. Qt merges pending updates, so several
    // changes in a row cost one redraw.
    m_drawParamChanged = true;
    update();
}

void CAcquisitionWindow::paintEvent(QPaintEvent*) {
    // Only a geometry change recomposes: the drawing thread's own present requests land here too,
    // and a redraw for each of them would repaint for ever.
    __HandOverDrawParam();
    // Zooming moves the image under a cursor at rest, so the pixel below it has to be reported
    // afresh.
    if (_TakeWheelZoomed()) {
        __Post(DRAW_CMD_MOUSE_MOVE);
    }
    m_paintTarget.PresentTo(this);
}

void CAcquisitionWindow::resizeEvent(QResizeEvent* event) {
    // The back buffer takes the new size before the base class lays out the image, and the flag
    // makes the next paint recompose it.
    m_paintTarget.Resize(event->size());
    m_drawParamChanged = true;
    CResizeWindow::resizeEvent(event);
}

void CAcquisitionWindow::showEvent(QShowEvent* event) {
    m_paintTarget.Resize(size());
    m_drawParamChanged = true;
    CResizeWindow::showEvent(event);
}

void CAcquisitionWindow::focusInEvent(QFocusEvent* event) {
    // Without tracking Qt sends moves only while a button is held, so the pixel display follows
    // the free cursor in the focused window alone.
    setAttribute(Qt::WA_MouseTracking, true);
    __Post(DRAW_CMD_MOUSE_MOVE);
    CResizeWindow::focusInEvent(event);
}

void CAcquisitionWindow::focusOutEvent(QFocusEvent* event) {
    setAttribute(Qt::WA_MouseTracking, false);
    CResizeWindow::focusOutEvent(event);
}

void CAcquisitionWindow::mouseMoveEvent(QMouseEvent* event) {
    CResizeWindow::mouseMoveEvent(event);
    // Recorded before the command is posted, because the drawing thread fetches it through
    // GetCursor. During a drag Qt also delivers positions outside the window, hence the test.
    __SetCursor(event->pos(), rect().contains(event->pos()));
    if (hasFocus()) {
        __Post(DRAW_CMD_MOUSE_MOVE);
    }
}

void CAcquisitionWindow::wheelEvent(QWheelEvent* event) {
    // Zooming needs a displayed image, and the wheel acts on the current window only.
    if (IsDispImgValid() && IsCurrentWindow()) {
        CResizeWindow::wheelEvent(event);
    }
}

void CAcquisitionWindow::enterEvent(QEvent* event) {
    // The enter event is handled as a plain QEvent without a position, so the global cursor is
    // asked.
    __SetCursor(mapFromGlobal(QCursor::pos()), true);
    __Post(DRAW_CMD_CURSOR_ENTER);
    CResizeWindow::enterEvent(event);
}

void CAcquisitionWindow::leaveEvent(QEvent* event) {
    __SetCursor(QPoint(-1, -1), false);
    __Post(DRAW_CMD_CURSOR_LEAVE);
    CResizeWindow::leaveEvent(event);
}

// Position and flag change under one lock, so GetCursor never pairs a new position with an old
// flag.
void CAcquisitionWindow::__SetCursor(const QPoint& position, bool inside) {
    std::lock_guard<std::mutex> lock(m_cursorLock);
    m_cursor = position;
    m_cursorInside = inside;
}

void CAcquisitionWindow::GetCursor(QPoint& position, bool& inside) {
    std::lock_guard<std::mutex> lock(m_cursorLock);
    position = m_cursor;
    inside = m_cursorInside;
}
