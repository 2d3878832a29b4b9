/*
 * Joins the image window of a data stream and two scroll bars in one widget and carries signals
 * between them and the outside. A bar that moves sends the new position to the image window; the
 * image window reports its own position, the zoomed image's size and the view's size, which set
 * the bars' values, ranges and page steps. Other reports go on as they come or with this widget's
 * pointer as the sender. On closing, the plug-in windows are told to hide before the close is
 * announced.
 */
#include "childwindow/ChildWindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QScrollBar>
#include <algorithm>
#include <cstring>

#include "PluginCall.h"
#include "PluginManager.h"

CChildWindow::CChildWindow(QWidget* parent, const CDevicePointer& device, const CDataStreamPointer& stream,
                           bool& bShowIncompleteFrame)
    : QWidget(parent) {
    // Created first, because the wiring and the title below both use it.
    m_pInternalWindow = new CInternalChildWindow(this, device, stream, bShowIncompleteFrame);
    m_pHorzScrollBar = new QScrollBar(Qt::Horizontal, this);
    m_pVertScrollBar = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* bar : {m_pHorzScrollBar, m_pVertScrollBar}) {
        bar->setSingleStep(20);
        // Nothing can be scrolled until the image window has reported its sizes.
        bar->setRange(0, 0);
    }
    // Wired before the layout, so a size reported while the widgets are being arranged already
    // reaches the bars.
    __ConnectSignals();
    __LayoutWidgets();
    setWindowTitle(m_pInternalWindow->windowTitle());
}

// The image window goes first, while this window is still whole: stopping an acquisition on its
// way out emits signals that this window relays.
CChildWindow::~CChildWindow() { delete m_pInternalWindow; }

// Several signals are overloaded, so the typedefs name the exact signature that each static_cast
// selects; a bare member pointer would be ambiguous in connect.
void CChildWindow::__ConnectSignals() {
    typedef void (CResizeWindow::*ZoomRatioSignal)(int);
    typedef void (CResizeWindow::*ZoomStyleSignal)(ZOOM_STYLE);
    typedef void (CChildWindow::*OwnZoomRatioSignal)(int);
    typedef void (CChildWindow::*OwnZoomStyleSignal)(ZOOM_STYLE);
    typedef void (CAcquisitionWindow::*WindowFpsSignal)(size_t, double, double, void*);
    typedef void (CAcquisitionWindow::*PlainFpsSignal)(size_t, double, double);
    typedef void (CChildWindow::*OwnPlainFpsSignal)(size_t, double, double);
    CInternalChildWindow* window = m_pInternalWindow;
    connect(window, static_cast<ZoomRatioSignal>(&CResizeWindow::SigZoomImage), this,
            static_cast<OwnZoomRatioSignal>(&CChildWindow::SigZoomImage));
    connect(window, static_cast<ZoomStyleSignal>(&CResizeWindow::SigZoomImage), this,
            static_cast<OwnZoomStyleSignal>(&CChildWindow::SigZoomImage));
    connect(window, &CResizeWindow::SigPixelPosChanged, this, &CChildWindow::__SlotTransmitSigPixelPosChanged);
    connect(window, &CResizeWindow::SigPixelValueChanged, this, &CChildWindow::__SlotTransmitSigPixelValueChanged);
    connect(window, static_cast<WindowFpsSignal>(&CAcquisitionWindow::SigFpsChanged), this,
            &CChildWindow::__SlotTransmitSigFpsChanged);
    connect(window, static_cast<PlainFpsSignal>(&CAcquisitionWindow::SigFpsChanged), this,
            static_cast<OwnPlainFpsSignal>(&CChildWindow::SigFpsChanged));
    connect(window, &CAcquisitionWindow::SigDispImgValid, this, &CChildWindow::SigDispImgValid);
    connect(window, &CInternalChildWindow::SigSaveImgInfo, this, &CChildWindow::SigSaveImgInfo);
    connect(window, &CInternalChildWindow::SigPluginListChanged, this, &CChildWindow::SigPluginListChanged);
    connect(m_pHorzScrollBar, &QScrollBar::valueChanged, this, &CChildWindow::__SlotProcessHorzScrollEvent);
    connect(m_pVertScrollBar, &QScrollBar::valueChanged, this, &CChildWindow::__SlotProcessVertScrollEvent);
    // Bars and image window drive each other through this connection and the next. The circle ends
    // because QScrollBar emits valueChanged only when its value really changes, so an echoed
    // position stops at the bar.
    connect(this, &CChildWindow::SigScrollBarPositionChanged, window, &CResizeWindow::SlotSetDstRectPosition);
    connect(window, &CResizeWindow::SigDstRectPositionChanged, this, &CChildWindow::SlotSetScrollBarPosition);
    connect(window, &CResizeWindow::SigDstRectChanged, this, &CChildWindow::SlotSetScrollBarRangeMax);
    connect(window, &CResizeWindow::SigWindowSizeChanged, this, &CChildWindow::SlotSetScrollBarPageStep);
}

void CChildWindow::__LayoutWidgets() {
    QGridLayout* layout = new QGridLayout;
    layout->addWidget(m_pInternalWindow, 0, 0);
    layout->addWidget(m_pVertScrollBar, 0, 1);
    layout->addWidget(m_pHorzScrollBar, 1, 0);
    layout->setHorizontalSpacing(0);
    layout->setVerticalSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
}

// Qt clamps each value to the bar's current range, so the range has to fit the image before a
// position arrives. If both coordinates change, the horizontal handler runs first and reports the
// new x with the old y; the second call then reports the pair complete.
void CChildWindow::SlotSetScrollBarPosition(QPoint objPos) {
    m_pHorzScrollBar->setValue(objPos.x());
    m_pVertScrollBar->setValue(objPos.y());
}

void CChildWindow::SlotSetScrollBarPageStep(QSize objScrollBarPageStepSize) {
    m_pageStep = objScrollBarPageStepSize;
    __UpdateScrollBars();
}

void CChildWindow::SlotSetScrollBarRangeMax(QSize objScrollBarValueRangeMax) {
    m_rangeMax = objScrollBarValueRangeMax;
    __UpdateScrollBars();
}

// An image smaller than the view gives a range of 0 to 0, never a negative one.
void CChildWindow::__UpdateScrollBars() {
    // The page steps go in first because the ranges are computed from them. A zoomed image 1000
    // wide in a view 400 wide scrolls from 0 to 600. If a range shrinks below the bar's value, Qt
    // pulls the value in and emits valueChanged, which moves the image as well.
    m_pHorzScrollBar->setPageStep(m_pageStep.width());
    m_pVertScrollBar->setPageStep(m_pageStep.height());
    m_pHorzScrollBar->setRange(0, std::max(0, m_rangeMax.width() - m_pHorzScrollBar->pageStep()));
    m_pVertScrollBar->setRange(0, std::max(0, m_rangeMax.height() - m_pVertScrollBar->pageStep()));
}

void CChildWindow::__SlotProcessHorzScrollEvent(int nHorzPos) {
    emit SigScrollBarPositionChanged(QPoint(nHorzPos, m_pVertScrollBar->value()));
}

void CChildWindow::__SlotProcessVertScrollEvent(int nVertPos) {
    emit SigScrollBarPositionChanged(QPoint(m_pHorzScrollBar->value(), nVertPos));
}

// The incoming pointer is ignored and replaced by this widget, the one that receivers outside
// know.
void CChildWindow::__SlotTransmitSigPixelPosChanged(QPoint objPixelPos, void*) {
    emit SigPixelPosChanged(objPixelPos, this);
}

void CChildWindow::__SlotTransmitSigPixelValueChanged(QRgb nRgb, void*) { emit SigPixelValueChanged(nRgb, this); }

void CChildWindow::__SlotTransmitSigFpsChanged(size_t nTotalFrameNum, double dAcqFps, double dDispFps, void*) {
    emit SigFpsChanged(nTotalFrameNum, dAcqFps, dDispFps, this);
}

// Every plug-in window of the stream hides, enabled plug-in or not, before the main window stops
// the acquisition in answer to the signal.
void CChildWindow::closeEvent(QCloseEvent* event) {
    PLUGIN_MSG message;
    // Zeroes the fields that are not set here, so no plug-in reads leftover stack contents.
    std::memset(&message, 0, sizeof message);
    message.MsgType = PLUGIN_MSG_HIDE_GUI;
    Plugin::PluginAgencyList agencies;
    // Without a manager there is nobody to tell, and the close goes on as usual.
    if (Plugin::IPluginManager* manager = m_pInternalWindow->DoGetPluginManager()) {
        agencies = manager->GetAllPluginAgencies();
        for (const Plugin::CPluginAgency& agency : agencies) {
            Plugin::CallPlugin("CChildWindow::closeEvent", [&] { agency.GetPlugin()->SlotProcessDemoMsg(message); });
        }
    }
    // Directly connected receivers finish before the base class handles the event, while this
    // window still exists.
    emit SigChildWndClosed(this);
    QWidget::closeEvent(event);
}
