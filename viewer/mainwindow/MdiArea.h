// The main window's central area: one sub-window per image window. The main window reaches the
// current image window only through it; per-window reports pass only for the current window.
#pragma once

#include <QMdiArea>
#include <QPoint>
#include <QRgb>
#include <set>
#include <vector>

#include "PluginAgency.h"
#include "childwindow/ResizeWindow.h"

class CChildWindow;

class CMdiArea : public QMdiArea {
    Q_OBJECT
public:
    explicit CMdiArea(QWidget* parent = nullptr);
    ~CMdiArea() override;

    // The new sub-window, or null.
    QMdiSubWindow* AddSubWindow(QWidget* pChildWnd);
    void RemoveSubWindow(QWidget* pChildWnd);
    // Shows the child window's sub-window, putting it back into the area when it was closed.
    void ShowSubWindow(QWidget* pChildWnd);

signals:
    void SigFpsChanged(size_t nTotalFrameNum, double dAcqFps, double dDispFps);
    void SigIncompleteFramesChanged(uint64_t count);
    void SigPixelPosChanged(QPoint objPixelPos);
    void SigPixelValueChanged(QRgb nRgb);
    void SigStateChanged(CResizeWindow::INTER_STATE stInterState);
    void SigPluginListChanged(std::vector<Plugin::CPluginAgency> vecPluginAgency, bool bForceUpdateList);
    void SigLastMdiSubWindowClosed();

public slots:
    void SlotSetCurrentChildWnd(CChildWindow* pChildWnd);
    void SlotZoomChildWnd(ZOOM_STYLE emZoomStyle);
    void SlotZoomChildWnd(int nZoomRatio);
    void SlotSetFps(size_t nTotalFrameNum, double dAcqFps, double dDispFps, void* pChildWnd);
    void SlotSetFps(size_t nTotalFrameNum, double dAcqFps, double dDispFps);
    void SlotSetRgb(QRgb nRgb, void* pChildWnd);
    void SlotSetPixelPos(QPoint objPixelPos, void* pChildWnd);
    void SlotSaveImage();
    void SlotOpenImage();
    void SlotSetValidBits();
    void SlotShowPluginManagerDialog();
    void SlotShowIncompleteFrame(bool bShowIncompleteFrame);

private slots:
    void __SlotChildWndActivated(QMdiSubWindow* pMdiSubWindow);
    void __SlotProcessWindowShow(QMdiSubWindow* pShowWindow);
    void __SlotProcessWindowHide(QMdiSubWindow* pShowWindow);

private:
    CChildWindow* __GetCurrentChildWindow() const;
    void __UpdateCurrentFlags(CChildWindow* current);
    // The sub-window holding the child, or null (logged with the method's text).
    static QMdiSubWindow* __GetParentSubWindow(QWidget* pChildWnd);

    std::set<CChildWindow*> m_setChildWnd;  // not owned: the main window owns the child windows
};
