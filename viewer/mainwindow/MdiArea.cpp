/*
 * Wraps each image window in a sub-window of its own and passes zoom, save and dialog requests on
 * to the current one. Adding a window enters it in a shared set and removing it takes it out;
 * closing its sub-window does neither, so calls meant for the whole set still reach closed
 * windows. An activation drives both the state report and the current flags. A window has to be
 * added before it can be shown or made current, because both look up the sub-window through the
 * child's parent.
 */
#include "mainwindow/MdiArea.h"

#include <new>

#include "childwindow/ChildWindow.h"
#include "childwindow/MdiSubWindow.h"
#include "mainwindow/Diagnostics.h"

CMdiArea::CMdiArea(QWidget* parent) : QMdiArea(parent) {
    // Queued connections need these types registered under the names used in the signal and slot
    // signatures; without that Qt cannot store the arguments and drops the call.
    qRegisterMetaType<CResizeWindow::INTER_STATE>("CResizeWindow::INTER_STATE");
    qRegisterMetaType<ZOOM_STYLE>("ZOOM_STYLE");
    if (!connect(this, &QMdiArea::subWindowActivated, this, &CMdiArea::__SlotChildWndActivated)) {
        ZV_WARNING << "Failed to connect signals with slots";
    }
}

CMdiArea::~CMdiArea() = default;

QMdiSubWindow* CMdiArea::AddSubWindow(QWidget* pChildWnd) {
    // The cast yields null for a null pointer as well as for another widget type, so one test
    // covers both.
    CChildWindow* child = qobject_cast<CChildWindow*>(pChildWnd);
    if (!child) {
        ZV_WARNING << "Invalid parameter";
        return nullptr;
    }
    CMdiSubWindow* subWindow = new (std::nothrow) CMdiSubWindow(nullptr, Qt::WindowFlags());
    if (!subWindow) {
        ZV_WARNING << "Not enough memroy";
        return nullptr;
    }
    // This makes the sub-window the child's parent, the link that showing, activating and removing
    // rely on. As addSubWindow then receives a QMdiSubWindow, it takes that one in instead of
    // wrapping it in another.
    subWindow->setWidget(child);
    QMdiSubWindow* added = addSubWindow(subWindow);
    connect(child, &CChildWindow::SigPluginListChanged, this, &CMdiArea::SigPluginListChanged);
    m_setChildWnd.insert(child);
    return added;
}

QMdiSubWindow* CMdiArea::__GetParentSubWindow(QWidget* pChildWnd) {
    QMdiSubWindow* subWindow = qobject_cast<QMdiSubWindow*>(pChildWnd->parentWidget());
    if (!subWindow) {
        ZV_WARNING << "Can not find the parent widget of CChildWindow object";
    }
    return subWindow;
}

// Looks at the parent directly, so a child without a sub-window causes no warning and is still
// disconnected and taken out of the set. The child itself is not deleted.
void CMdiArea::RemoveSubWindow(QWidget* pChildWnd) {
    if (!pChildWnd) {
        ZV_WARNING << "Invalid parameter";
        return;
    }
    if (QMdiSubWindow* subWindow = qobject_cast<QMdiSubWindow*>(pChildWnd->parentWidget())) {
        if (subWindow->mdiArea() == this) {  // a closed one is out of the area already
            removeSubWindow(subWindow);
        }
        subWindow->setWidget(nullptr);  // the child survives without a parent
        delete subWindow;
    }
    disconnect(pChildWnd, nullptr, this, nullptr);
    // The pointer serves only as a key here, and erasing one that is not in the set does nothing.
    m_setChildWnd.erase(static_cast<CChildWindow*>(pChildWnd));
}

void CMdiArea::ShowSubWindow(QWidget* pChildWnd) {
    if (!pChildWnd) {
        ZV_WARNING << "Invalid parameter";
        return;
    }
    QMdiSubWindow* subWindow = __GetParentSubWindow(pChildWnd);
    if (!subWindow) {
        return;
    }
    if (!subWindow->parentWidget()) {  // closed: out of the area
        addSubWindow(subWindow);
    }
    subWindow->show();
}

void CMdiArea::SlotSetCurrentChildWnd(CChildWindow* pChildWnd) {
    if (!pChildWnd) {
        ZV_WARNING << "Invalid parameter";
        return;
    }
    QMdiSubWindow* subWindow = __GetParentSubWindow(pChildWnd);
    if (!subWindow || !subWindow->isVisible()) {
        return;  // a closed sub-window is not activated
    }
    // Painting is off only while the activation runs. The two calls must stay paired, so no return
    // may come between them.
    pChildWnd->SlotDisablePainting();
    setActiveSubWindow(subWindow);
    pChildWnd->SlotEnablePainting();
}

CChildWindow* CMdiArea::__GetCurrentChildWindow() const {
    // Unlike the active sub-window, the current one remains when the main window loses the focus,
    // so requests still find their target.
    QMdiSubWindow* subWindow = currentSubWindow();
    return subWindow ? qobject_cast<CChildWindow*>(subWindow->widget()) : nullptr;
}

void CMdiArea::__SlotChildWndActivated(QMdiSubWindow* pMdiSubWindow) {
    if (pMdiSubWindow) {
        if (CChildWindow* child = qobject_cast<CChildWindow*>(pMdiSubWindow->widget())) {
            CResizeWindow::INTER_STATE state;
            child->GetInternalWindow()->GetInterState(state);
            emit SigStateChanged(state);
            __UpdateCurrentFlags(child);
        }
        return;
    }
    // Qt also reports null when the main window is merely deactivated. A sub-window is then still
    // current, and neither the cleared state nor the closing signal may go out.
    if (!currentSubWindow()) {
        CResizeWindow::INTER_STATE state;
        state.strTitle = QString();
        state.nValidMask = 1;
        emit SigStateChanged(state);
    }
    // Asked again because directly connected receivers of the state signal have run by now and may
    // have made a window current.
    if (!currentSubWindow()) {
        emit SigLastMdiSubWindowClosed();
    }
}

// Exactly one image window is current after each activation: closed ones, out of the area, are
// cleared too, so that a closed window shown again does not stay current beside another.
void CMdiArea::__UpdateCurrentFlags(CChildWindow* current) {
    // With A, B and C in the set and B activated, B gets true and the others false. A null
    // argument would clear them all.
    for (CChildWindow* child : m_setChildWnd) {
        child->GetInternalWindow()->SetCurrentWindow(child == current);
    }
}

void CMdiArea::SlotZoomChildWnd(ZOOM_STYLE emZoomStyle) {
    if (CChildWindow* child = __GetCurrentChildWindow()) {
        child->GetInternalWindow()->SlotZoomImage(emZoomStyle);
    } else {
        ZV_WARNING << "There is no active child window";
    }
}

void CMdiArea::SlotZoomChildWnd(int nZoomRatio) {
    if (CChildWindow* child = __GetCurrentChildWindow()) {
        child->GetInternalWindow()->SlotZoomImage(nZoomRatio);
    } else {
        ZV_WARNING << "There is no active child window";
    }
}

void CMdiArea::SlotSaveImage() {
    if (CChildWindow* child = __GetCurrentChildWindow()) {
        child->GetInternalWindow()->SlotSaveImage();
    } else {
        ZV_WARNING << "Can not find CChildWindow object";
    }
}

void CMdiArea::SlotOpenImage() {
    if (CChildWindow* child = __GetCurrentChildWindow()) {
        child->GetInternalWindow()->SlotOpenImage();
    } else {
        ZV_WARNING << "Can not find CChildWindow object";
    }
}

void CMdiArea::SlotSetValidBits() {
    if (CChildWindow* child = __GetCurrentChildWindow()) {
        child->GetInternalWindow()->SlotSetValidBits();
    } else {
        ZV_WARNING << "Can not find CChildWindow object";
    }
}

// Without a current window the request is dropped silently, while the other forwarding slots log a
// warning.
void CMdiArea::SlotShowPluginManagerDialog() {
    if (CChildWindow* child = __GetCurrentChildWindow()) {
        child->GetInternalWindow()->SlotShowPluginManagerDialog();
    }
}

// The rates of each window's timer, and its count of incomplete frames, reach the status bar
// only for the current window.
void CMdiArea::SlotSetFps(size_t nTotalFrameNum, double dAcqFps, double dDispFps, void* pChildWnd) {
    CChildWindow* current = __GetCurrentChildWindow();
    // The null test matters: with no current window, a null sender would equal it and the next
    // lines would use a null pointer. Only addresses are compared, so the sender must pass its
    // CChildWindow pointer, not one to another base class.
    if (pChildWnd && pChildWnd == current) {
        emit SigFpsChanged(nTotalFrameNum, dAcqFps, dDispFps);
        emit SigIncompleteFramesChanged(current->GetInternalWindow()->GetIncompleteFrameCount());
    }
}

// The counts of a start or a stop pass from any window.
void CMdiArea::SlotSetFps(size_t nTotalFrameNum, double dAcqFps, double dDispFps) {
    emit SigFpsChanged(nTotalFrameNum, dAcqFps, dDispFps);
}

void CMdiArea::SlotSetRgb(QRgb nRgb, void* pChildWnd) {
    if (pChildWnd && pChildWnd == __GetCurrentChildWindow()) {
        emit SigPixelValueChanged(nRgb);
    }
}

void CMdiArea::SlotSetPixelPos(QPoint objPixelPos, void* pChildWnd) {
    if (pChildWnd && pChildWnd == __GetCurrentChildWindow()) {
        emit SigPixelPosChanged(objPixelPos);
    }
}

// Reaches the windows in the set at the time of the call, current or not; one added later does not
// get the setting from here.
void CMdiArea::SlotShowIncompleteFrame(bool bShowIncompleteFrame) {
    for (CChildWindow* child : m_setChildWnd) {
        child->SlotShowIncompleteFrame(bShowIncompleteFrame);
    }
}

void CMdiArea::__SlotProcessWindowShow(QMdiSubWindow* pShowWindow) {
    qDebug().noquote() << "CMdiArea::__SlotProcessWindowShow" << pShowWindow->windowTitle();
}

void CMdiArea::__SlotProcessWindowHide(QMdiSubWindow* pShowWindow) {
    qDebug().noquote() << "CMdiArea::__SlotProcessWindowHide" << pShowWindow->windowTitle();
}
