// The main window's image windows: one child window per open data stream in the MDI area, the
// image commands passed on to the current one, and acquisition start and stop.
#include <QAction>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QRegularExpression>

#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "TLClassXML/PortHint.h"
#include "childwindow/ChildWindow.h"
#include "featurecontrols/FeatureWidget.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MdiArea.h"
#include "mainwindow/StatusBar.h"
#include "mainwindow/ZoomSpinBox.h"

// Keeps m_ChildWindows, the map from data stream to image window, in step with the MDI area: a
// window enters both when it is made and leaves both before it is deleted. Commands and
// acquisition find their window through that map, starting from the manager's current stream. A
// start prepares the window and then the camera, a stop runs the other way round, and a failed
// start is undone by the stop. m_FramesAtLastTick and m_StartHints hold extra data for a window
// and must lose their entries with it. Creation ends at the first stream that fails; windows made
// before it stay.
bool CMainWindow::__CreateStreamWnds(const std::vector<CDataStreamPointer>& streams, const CDevicePointer& device,
                                     QString& error) {
    for (const CDataStreamPointer& stream : streams) {
        if (!__CreateOneStreamWnd(device, stream, error)) {
            return false;
        }
    }
    return true;
}

// Builds the window, adds it to the MDI area, enters it in the map and connects it, in that order.
// A failure at one step falls through to the shared cleanup at the end, which undoes what was done
// so far. The caller gets one general reason, while the log names the step.
bool CMainWindow::__CreateOneStreamWnd(const CDevicePointer& device, const CDataStreamPointer& stream,
                                       QString& reason) {
    // A new window takes the action's present check state, because a SigShowIncompleteFrame
    // emitted before the window existed could not reach it.
    bool showIncompleteFrame = m_pIncompleteFrameAct->isChecked();
    CChildWindow* child = new CChildWindow(this, device, stream, showIncompleteFrame);
    bool added = false;
    // The constructor reports failure through shared state, not through the object. That state is
    // reset below so that this failure is not taken for one of the next object built.
    if (!MainSpace::IsConstructSuccess()) {
        ZV_WARNING << MainSpace::GetConstructErrorText();
        MainSpace::ResetConstructError();
    } else if (QMdiSubWindow* subWindow = m_pMdiArea->AddSubWindow(child)) {
        added = true;
        subWindow->showMaximized();
        // emplace does not overwrite: if the stream already has a window, the older entry stays
        // and only the new window is removed. That is why this branch, unlike the next one, erases
        // nothing from the map.
        if (!m_ChildWindows.emplace(stream, child).second) {
            ZV_WARNING << "Failed to insert child window to map";
        } else if (!__ConnectChildWindow(child)) {
            ZV_WARNING << "Failed to connect signals and slots";
            // This entry points to the window that is about to be deleted, so it has to go first.
            m_ChildWindows.erase(stream);
        } else {
            m_GuiUpdater.SetStreamAcquiring(stream, false);
            return true;
        }
    } else {
        ZV_WARNING << "Failed to add child window to m_pMdiArea";
    }
    if (added) {
        m_pMdiArea->RemoveSubWindow(child);
    }
    delete child;
    reason = tr("Failed to create child window");
    return false;
}

// The chain stops at the first connect that fails and then returns false. Connections made before
// that need no undoing, since the caller deletes the child and Qt drops them with it.
// SigFpsChanged has two overloads, so the typedefs and casts pick one; the overload that carries
// the window pointer also feeds __SlotWatchCameraLoss.
bool CMainWindow::__ConnectChildWindow(CChildWindow* child) {
    typedef void (CChildWindow::*WindowFpsSignal)(size_t, double, double, void*);
    typedef void (CChildWindow::*PlainFpsSignal)(size_t, double, double);
    typedef void (CMdiArea::*WindowFpsSlot)(size_t, double, double, void*);
    typedef void (CMdiArea::*PlainFpsSlot)(size_t, double, double);
    return connect(child, &CChildWindow::SigChildWndClosed, this, qOverload<CChildWindow*>(&CMainWindow::SlotStopAcq)) &&
           connect(child, qOverload<int>(&CChildWindow::SigZoomImage), this,
                   qOverload<int>(&CMainWindow::SigZoomChildWnd)) &&
           connect(child, &CChildWindow::SigSaveImgInfo, this, &CMainWindow::SlotSaveImgInfo) &&
           connect(child, &CChildWindow::SigDispImgValid, this, &CMainWindow::SlotUpdateActions) &&
           connect(child, static_cast<WindowFpsSignal>(&CChildWindow::SigFpsChanged), m_pMdiArea,
                   static_cast<WindowFpsSlot>(&CMdiArea::SlotSetFps)) &&
           connect(child, static_cast<WindowFpsSignal>(&CChildWindow::SigFpsChanged), this,
                   &CMainWindow::__SlotWatchCameraLoss) &&
           connect(child, static_cast<PlainFpsSignal>(&CChildWindow::SigFpsChanged), m_pMdiArea,
                   static_cast<PlainFpsSlot>(&CMdiArea::SlotSetFps)) &&
           connect(child, &CChildWindow::SigPixelPosChanged, m_pMdiArea, &CMdiArea::SlotSetPixelPos) &&
           connect(child, &CChildWindow::SigPixelValueChanged, m_pMdiArea, &CMdiArea::SlotSetRgb);
}

void CMainWindow::__DestoryStreamWnds(const std::vector<CDataStreamPointer>& streams) {
    for (const CDataStreamPointer& stream : streams) {
        __DestoryOneStreamWnd(stream);
    }
}

void CMainWindow::__DestoryOneStreamWnd(const CDataStreamPointer& stream) {
    // Done before the lookup, so the updater forgets the stream even when no window is found for
    // it.
    m_GuiUpdater.DeleteStreamFromMap(stream);
    CChildWindow* child = __GetChildWindow(stream);
    if (!child) {
        ZV_WARNING << "Null pointer(CChildWindow pointer is null)";
        return;
    }
    if (m_ChildWindows.erase(stream) == 0) {
        ZV_WARNING << "Can not find child window";
    }
    // The frame count is keyed by address. A later window could be allocated at the same address
    // and would otherwise inherit the old count.
    m_FramesAtLastTick.erase(child);
    // Has to run while the child still exists, because the key is read from it.
    m_StartHints.erase(child->GetInternalWindow());
    // With the last window gone, an empty title tells the listeners that no image window is
    // active.
    if (m_ChildWindows.empty()) {
        emit SigActiveChildWnd(QString());
    }
    m_pMdiArea->RemoveSubWindow(child);
    delete child;
}

// Uses find instead of operator[], so asking for an unknown stream adds no null entry. Streams are
// compared by ownership, which means two pointers match when they share the same owner.
CChildWindow* CMainWindow::__GetChildWindow(const CDataStreamPointer& stream) const {
    const auto found = m_ChildWindows.find(stream);
    return found == m_ChildWindows.end() ? nullptr : found->second;
}

// The windows come in the map's order, by stream ownership, not in the order in which they were
// opened.
std::vector<CChildWindow*> CMainWindow::GetChildWindows() const {
    std::vector<CChildWindow*> windows;
    for (const auto& entry : m_ChildWindows) {
        windows.push_back(entry.second);
    }
    return windows;
}

// The device must not be null. A stream without a window is logged and the remaining ones are
// still shown.
void CMainWindow::__ShowChildWindow(const CDevicePointer& device) {
    for (const CDataStreamPointer& stream : device->GetDataStreams()) {
        if (CChildWindow* child = __GetChildWindow(stream)) {
            m_pMdiArea->ShowSubWindow(child);
        } else {
            ZV_WARNING << "Null pointer(CChildWindow pointer is null)";
        }
    }
}

void CMainWindow::__SetActiveChildWindow(const CDataStreamPointer& stream) {
    const auto found = m_ChildWindows.find(stream);
    if (found == m_ChildWindows.end()) {
        return;
    }
    if (!found->second) {
        ZV_WARNING << "Null pointer";
        return;
    }
    emit SigActiveChildWnd(found->second);
}

void CMainWindow::__UpdateActiveChildWindow(CResizeWindow* window) {
    if (!window) {
        return;
    }
    // Only an image window knows its device, so another kind of CResizeWindow is logged and leaves
    // the current object as it is.
    CInternalChildWindow* imageWindow = qobject_cast<CInternalChildWindow*>(window);
    if (!imageWindow) {
        ZV_WARNING << "Invalid type of window";
        return;
    }
    SlotSetCurGcObject(imageWindow->GetDevice());
}

void CMainWindow::SlotUpdateChildWndState(const CResizeWindow::INTER_STATE& state) {
    // A mask of -1 has all bits set and means the whole state is valid. It must be tested first,
    // because -1 & 1 is also nonzero and would update the title alone. Otherwise only bit 0
    // counts: a mask of 3 updates the title, a mask of 2 changes nothing.
    if (state.nValidMask == -1) {
        m_pZoomSpinBox->setValue(state.nZoomRatio);
        emit SigActiveChildWnd(state.strTitle);
        emit SigFpsInfoChanged(state.nFrameCount, state.dAcqFps, state.dDispFps);
        m_pStatusBar->SlotSetIncompleteFrames(state.nIncompleteFrames);
        const auto hint = m_StartHints.find(state.pResizeWindow);
        m_pStatusBar->SlotSetIncompleteHint(hint == m_StartHints.end() ? QString() : hint->second);
        // The window's device is handed on as the current object before the actions are refreshed.
        __UpdateActiveChildWindow(state.pResizeWindow);
        __UpdateActions();
    } else if (state.nValidMask & 1) {
        emit SigActiveChildWnd(state.strTitle);
    }
}

// The rules that read the current stream's image window.
void CMainWindow::__UpdateImageActions(const CDataStreamPointer& stream, bool streamOpen) {
    CChildWindow* window = stream ? __GetChildWindow(stream) : nullptr;
    const bool displayed = window && window->IsDispImgValid();
    m_pValidBitsAct->setEnabled(window != nullptr);
    m_pOpenImageAct->setEnabled(window && !window->IsAcq() && streamOpen);
    m_pSaveImageAct->setEnabled(displayed && streamOpen);
    // displayed already implies a window, so the pointer is not null here. A hidden window keeps
    // its image but cannot be zoomed.
    const bool zoomable = displayed && window->isVisible();
    for (QAction* action : {m_pFitSizeAct, m_pRealSizeAct, m_pZoomInAct, m_pZoomOutAct}) {
        action->setEnabled(zoomable);
    }
    m_pZoomSpinBox->setEnabled(zoomable);
}

void CMainWindow::SlotShowIncompleteFrame() {
    // sender() is null when the slot is called directly instead of by a signal; then nothing is
    // emitted.
    if (QAction* action = qobject_cast<QAction*>(sender())) {
        emit SigShowIncompleteFrame(action->isChecked());
    }
}

// Every image command first brings back the windows of the current device.
void CMainWindow::__ShowCurrentDeviceWindows() {
    // Without a current device no window is raised, but the calling slots still pass their command
    // on.
    if (const CDevicePointer device = m_pGcManager->GetCurrentDevice()) {
        __ShowChildWindow(device);
    }
}

void CMainWindow::SlotSetValidBits() {
    __ShowCurrentDeviceWindows();
    m_pMdiArea->SlotSetValidBits();
}

void CMainWindow::SlotShowPluginManagerDialog() {
    __ShowCurrentDeviceWindows();
    m_pMdiArea->SlotShowPluginManagerDialog();
}

void CMainWindow::SlotOpenImage() {
    __ShowCurrentDeviceWindows();
    emit SigOpenImage();
}

void CMainWindow::SlotSaveImage() {
    __ShowCurrentDeviceWindows();
    emit SigSaveImage();
}

void CMainWindow::__SlotZoomFitSizeImage() { emit SigZoomChildWnd(ZOOM_FIT_SIZE); }

void CMainWindow::__SlotZoomRealSizeImage() { emit SigZoomChildWnd(ZOOM_REAL_SIZE); }

// The code is the five characters after the first brace, or the first five when there is no brace.
// "{-1011}{...}" yields "-1011" and gets the hint; "{-10000}{...}" yields "-1000" and comes back
// unchanged.
QString CMainWindow::AddConnectionHint(const QString& moduleText) {
    const int brace = moduleText.indexOf('{');
    const QString code = brace >= 0 ? moduleText.mid(brace + 1, 5) : moduleText.left(5);
    if (code != "-1011") {  // GC_ERR_TIMEOUT
        return moduleText;
    }
    return moduleText + "\n" +
           tr("The reason may be the camera has disconnected or has ever disconnected with the computer. Please "
              "check the connection , close the camera and then open it again.");
}

void CMainWindow::__SlotWatchCameraLoss(size_t nTotalFrameNum, double, double, void* pAcqWnd) {
    // A void pointer is cast without any check, so the signal must pass exactly a CChildWindow
    // pointer.
    CChildWindow* child = static_cast<CChildWindow*>(pAcqWnd);
    const auto seen = m_FramesAtLastTick.find(child);
    // Stalled means the same total on two ticks in a row. With totals of 120, 150 and 150 only the
    // third tick is stalled; a window's first tick has nothing to compare with.
    const bool stalled = seen != m_FramesAtLastTick.end() && seen->second == nTotalFrameNum;
    m_FramesAtLastTick[child] = nTotalFrameNum;
    const CDevicePointer device = child->GetInternalWindow()->GetDevice();
    // A nonzero event thread id marks a device whose loss is reported by an event, so it is not
    // asked here. An offline device is skipped too, which avoids reporting the same loss again.
    if (!stalled || !device || device->GetDeviceOfflineEventThreadId() != 0 || device->IsOffline()) {
        return;
    }
    if (device->HasCameraLeft()) {
        device->ReportOffline();  // calls OnDeviceOffline, as the GigE producer's event does
    }
}

namespace {

// The producers' codes of a camera that left: the GigE producer's offline answer, and the USB
// driver's "device not connected" (0x48f) in an I/O error.
bool SaysCameraGone(const QString& moduleText) {
    // The first form needs only the code -10000 followed by another group. The second needs 0x48f
    // at the end of the second group after -1010, as in "{-1010}{name}{error 0x48f}"; [^{}]* keeps
    // each part inside its own braces.
    static const QRegularExpression gone(R"(\{-10000\}\{|\{-1010\}\{[^{}]*\}\{[^{}]*\b0x48f\})");
    return moduleText.contains(gone);
}

}  // namespace

QString CMainWindow::CameraGoneText() {
    return tr("The camera is no longer connected. Check its cable and power, then close it and open it again.");
}

// A failure that finds the camera gone marks it lost, as the GigE producer's event would.
bool CMainWindow::__MarkLostIfGone(const CDevicePointer& device, const QString& moduleText) {
    // A device already marked lost is neither asked nor reported a second time.
    if (device && device->IsOffline()) {
        return true;
    }
    // The text is checked first, so the camera is asked only when the text does not settle it.
    // Without a device the text alone can still give true, but nothing is marked.
    const bool gone = SaysCameraGone(moduleText) || (device && device->HasCameraLeft());
    if (gone && device) {
        device->ReportOffline();
    }
    return gone;
}

QString CMainWindow::StartStopFailureText(const QString& moduleText) {
    // The device examined is the manager's current one, so the failure must belong to it.
    if (!__MarkLostIfGone(m_pGcManager->GetCurrentDevice(), moduleText)) {
        return WithoutProducerFrame(moduleText);
    }
    ZV_WARNING << moduleText;
    return CameraGoneText();
}

// Without a current stream nothing is started and the result is true. After a failed start the
// stop is run as a rollback, since the window may already have been started. __StopAcquisition
// writes to error only when it fails itself, so after a clean rollback the caller still has the
// start's reason.
bool CMainWindow::__StartAcquisition(QString& error) {
    bool started = true;
    if (const CDataStreamPointer stream = m_pGcManager->GetCurrentDataStream()) {
        started = __StartStream(stream, error);
    }
    __UpdateActions();
    if (!started && !__StopAcquisition(error)) {
        ZV_WARNING << error;  // the rollback's own failure
    }
    return started;
}

// The window is prepared before the camera starts, so that the first frame finds its queues.
bool CMainWindow::__StartStream(const CDataStreamPointer& stream, QString& error) {
    CChildWindow* child = __GetChildWindow(stream);
    if (!child) {
        error = tr("Can not find the child window corresponding to the current stream");
        return false;
    }
    emit SigStartAcq();
    m_pMdiArea->ShowSubWindow(child);
    m_pMdiArea->SlotSetCurrentChildWnd(child);
    if (!child->SlotStartAcq(error)) {
        error = StartStopFailureText(error);
        return false;
    }
    std::string text;
    // Drops a hint left by an earlier call, so that what __ReportStartHint reads belongs to this
    // start.
    CPortHint::Clear();
    if (!m_pGcManager->StartAcquisition(&CAcquisitionWindow::OnNewFrame, child->GetInternalWindow(), text)) {
        // AddConnectionHint reads the code from the producer's raw text, so it runs before
        // StartStopFailureText reshapes that text.
        error = StartStopFailureText(AddConnectionHint(QString::fromStdString(text)));
        return false;
    }
    m_GuiUpdater.SetStreamAcquiring(stream, true);
    __ReportStartHint(child);
    return true;
}

// The producer's hint at the start (frames the adapter drops) stays in the incomplete-frame
// counter's tool tip while the window lasts.
void CMainWindow::__ReportStartHint(CChildWindow* child) {
    int32_t code = 0;
    std::string text;
    QString hint;
    if (CPortHint::Get(code, text)) {
        CPortHint::Clear();
        ZV_WARNING << text;
        hint = ProducerHintText(QString::fromStdString(text));
    }
    // Stored even when empty, so that a start without a hint replaces the one from the previous
    // start. SlotUpdateChildWndState looks it up again when it takes over a window's whole state.
    m_StartHints[child->GetInternalWindow()] = hint;
    m_pStatusBar->SlotSetIncompleteHint(hint);
    __SlotShowProducerHint(hint);
}

void CMainWindow::__SlotShowProducerHint(const QString& hint) {
    if (!hint.isEmpty()) {
        m_strShownHint = hint;
        m_pStatusBar->showMessage(hint);
        return;
    }
    // "Ready" is shown only if the hint is still on display. If another message has replaced the
    // hint since, that message stays and only the remembered hint is cleared.
    if (!m_strShownHint.isEmpty() && m_pStatusBar->currentMessage() == m_strShownHint) {
        m_pStatusBar->showMessage(tr("Ready"));
    }
    m_strShownHint.clear();
}

// The camera stops first, so that no frame arrives while the window stops.
bool CMainWindow::__StopAcquisition(QString& error) {
    bool stopped = true;
    std::string text;
    // A refused stop has still stopped the stream: the window stops too, and the refusal is told.
    if (!m_pGcManager->StopAcquisition(text)) {
        error = StartStopFailureText(QString::fromStdString(text));
        stopped = false;
    }
    if (const CDataStreamPointer stream = m_pGcManager->GetCurrentDataStream()) {
        if (CChildWindow* child = __GetChildWindow(stream)) {
            child->SlotStopAcq();
            m_GuiUpdater.SetStreamAcquiring(stream, false);
        } else {
            error = tr("Can not find the child window corresponding to the current stream");
            stopped = false;
        }
    }
    __UpdateActions();
    if (!stopped) {
        ZV_WARNING << error;
    }
    return stopped;
}

void CMainWindow::SlotStartAcq() {
    QString error;
    if (!__StartAcquisition(error)) {
        QMessageBox::warning(this, tr("warning"), error, QMessageBox::Ok);
    }
}

void CMainWindow::SlotStopAcq(CChildWindow* child) {
    if (child) {
        // __StopAcquisition works on the current stream, so the closed window's stream has to
        // become current first. A null child stops whatever stream is current.
        m_pGcManager->SetCurrentGcObject(child->GetDataStream());
    }
    QString error;
    if (!__StopAcquisition(error)) {
        QMessageBox::warning(this, tr("warning"), error, QMessageBox::Ok);
    }
}

void CMainWindow::SlotStopAcq() { SlotStopAcq(nullptr); }
