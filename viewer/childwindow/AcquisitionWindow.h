// The image window of one data stream while its camera acquires: it copies every camera frame
// into its frame queues, runs the processing and drawing threads, counts frames, chooses the
// valid bits of deep pixels and keeps the last raw frame of an acquisition for saving.
#pragma once

#include <QMutex>
#include <QPoint>
#include <atomic>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

#include "childwindow/AcqDrawThread.h"
#include "childwindow/FrameRateCounter.h"
#include "childwindow/PaintTarget.h"
#include "childwindow/ProcessThread.h"
#include "childwindow/QueueManager.h"
#include "childwindow/Raw2RGBParamDlg.h"
#include "childwindow/RawImage.h"
#include "childwindow/ResizeWindow.h"
#include "mainwindow/ImageData.h"

namespace Plugin {
class IPluginManager;
}
struct PLUGIN_MSG;

class CAcquisitionWindow : public CResizeWindow, public IProcessOwner, public IAcqDrawOwner {
    Q_OBJECT
public:
    explicit CAcquisitionWindow(QWidget* parent);
    ~CAcquisitionWindow() override;

    // The device module's new-frame function; frame->UserPointer is the window. Runs on the
    // client library's new-buffer thread: one pop, one copy, one push, one signal, never a wait.
    static void OnNewFrame(WN_FRAME_DATA* frame);

    CQueueManager& GetQueueManager() override { return m_queues; }
    int64_t GetCurrentFrameNumber() override;
    CFrameRateCounter& GetDisplayCounter() override { return m_displayCounter; }
    CFrameRateCounter& GetAcquisitionCounter() { return m_acquisitionCounter; }
    void EmitDispImgValidOnce() override;
    CImageData CopyLastImage();
    void GrabImage(const CImageData& image);
    // The last raw frame: while acquiring, the one converted last; afterwards the one kept at stop.
    CRawImage GetLastRawImage();
    // The same frame lent, not copied: while acquiring, the pool's frame itself, which the camera
    // cannot overwrite until the loan ends; afterwards the frame kept at stop.
    FRAME_LOAN LendLastRawImage();
    // The picture CopyLastImage gives, copied by the drawing thread after everything posted before;
    // the caller does not wait for it. Broken when the drawing thread ends first.
    std::future<CImageData> RequestLastImage() { return m_drawThread.RequestExchangeImage(); }
    bool IsAcq() const { return m_acquiring; }
    bool IsDispImgValid();
    bool IsShowIncompleteFrame();
    int GetValidBits() { return m_processThread.GetValidBits(); }
    // Camera frames dropped because every raw frame was busy, since the last start.
    uint64_t GetDroppedFrameCount() const { return m_droppedFrames; }
    // Frames the camera sent incomplete, shown or not, since the last start.
    uint64_t GetIncompleteFrameCount() const { return m_incompleteFrames; }

    static int __GetValidBitCount(uint32_t pixelFormat);
    static int __UpdateValidBits(int validBits, int depth, int lastDepth);

signals:
    void SigFpsChanged(size_t frames, double acquisitionFps, double displayFps, void* window);
    void SigFpsChanged(size_t frames, double acquisitionFps, double displayFps);
    void SigDispImgValid();

public slots:
    bool SlotStartAcq(QString& error);
    void SlotStopAcq();
    void SlotSetValidBits();
    void SlotShowIncompleteFrame(bool show);
    void SlotDisablePainting();
    void SlotEnablePainting();
    void _SlotSetValidBits(QM_VALID_BIT validBits);

protected:
    // The plug-in manager of this window's stream, or null.
    virtual Plugin::IPluginManager* DoGetPluginManager();
    // The frames the stream delivers: payload size, width, height and pixel format.
    virtual FRAME_INFO _DoGetFrameInfo();
    // Inside _DoGetFrameInfo: the camera refused a read; the start reports this text, not a size.
    void _SetFrameInfoFailure(const QString& text) { m_frameInfoFailure = text; }
    // The 500 ms frame-rate timer's id, 0 when Qt has none to give.
    virtual int _StartFpsTimer() { return startTimer(m_fpsTimerInterval); }

    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void SetDrawingGeometry(const QRect& destination, const QRect& source) override;

    // IProcessOwner
    bool WaitNewFrame(uint32_t milliseconds) override;
    void SetCurrentFrameNumber(int64_t frameNumber) override;
    void PostNewImage() override;
    // The manager the acquisition started with: the processing thread never calls a hook itself.
    Plugin::IPluginManager* GetPluginManager() override { return m_pluginManager; }
    // IAcqDrawOwner
    void GetCursor(QPoint& position, bool& inside) override;

private:
    void __StoreFrame(const WN_FRAME_DATA& camera);
    bool __StartAcq(QString& error, bool& roadStarted);
    void __LayOutImage(const FRAME_INFO& info);
    // Geometry changed since the drawing thread last heard of it: hand it over and redraw.
    void __HandOverDrawParam();
    void __ChooseValidBits(uint32_t pixelFormat);
    void __SendPluginMessage(const PLUGIN_MSG& message);
    void __EmitRates();
    void __Post(int32_t command) { m_drawThread.PostCommand(command, true); }
    void __SetCursor(const QPoint& position, bool inside);
    // Stops the threads an acquisition started, keeps the last raw frame and gives the queues back.
    void __StopThreads();
    // The raw frame the processing thread gave back last, popped from QUEUE_RAW_FREE; null (with a
    // warning) when none comes within 2 s.
    WN_FRAME_DATA* __BorrowLastRawFrame();

    DRAW_PARAM m_drawParam;
    bool m_drawParamChanged = false;
    // Set after each filled raw frame; the processing thread waits on it.
    std::mutex m_newFrameLock;
    std::condition_variable m_newFrame;
    uint32_t m_newFrameSignals = 0;
    CFrameRateCounter m_displayCounter;
    CFrameRateCounter m_acquisitionCounter;
    CQueueManager m_queues;
    CPaintTarget m_paintTarget;
    CAcqDrawThread m_drawThread;
    CProcessThread m_processThread;
    bool m_acquiring = false;
    QString m_frameInfoFailure;
    int m_fpsTimerId = 0;
    QMutex m_displayValidLock;
    bool m_displayValid = false;
    uint64_t m_rawFrameCount = 4;
    uint64_t m_rgbFrameCount = 2;
    int m_fpsTimerInterval = 500;
    int m_lastPixelDepth = -1;
    std::shared_ptr<CRawImage> m_rawImage;  // replaced, never changed: loans share it
    QMutex m_showIncompleteLock;
    bool m_showIncomplete = false;
    QMutex m_frameNumberLock;
    int64_t m_currentFrameNumber = -1;
    std::atomic<uint64_t> m_droppedFrames{0};
    std::atomic<uint64_t> m_incompleteFrames{0};
    std::atomic<Plugin::IPluginManager*> m_pluginManager{nullptr};
    std::mutex m_cursorLock;
    QPoint m_cursor;
    bool m_cursorInside = false;
};
