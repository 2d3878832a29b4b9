// The widget in one MDI sub-window: the image window of a data stream with two scroll bars kept
// in step with the zoomed image. It relays the image window's reports (adding itself as sender
// where the receiver must know which window spoke) and hides the stream's plug-in windows when
// it closes.
#pragma once

#include <QPoint>
#include <QRgb>
#include <QSize>
#include <QWidget>
#include <vector>

#include "childwindow/InternalChildWindow.h"

class QScrollBar;

// The image window exists from the constructor to the destructor, so the forwarding members below
// use its pointer without a null check. They add no locking or checks of their own; results and
// error texts are the image window's.
class CChildWindow : public QWidget {
    Q_OBJECT
public:
    // All three arguments after parent go straight to the image window; the flag travels as a
    // non-const reference, so the caller needs a real variable for it.
    CChildWindow(QWidget* parent, const CDevicePointer& device, const CDataStreamPointer& stream,
                 bool& bShowIncompleteFrame);
    ~CChildWindow() override;

    // The pointer is lent: this widget deletes the image window in its destructor.
    CInternalChildWindow* GetInternalWindow() const { return m_pInternalWindow; }
    CDataStreamPointer GetDataStream() const { return m_pInternalWindow->GetDataStream(); }
    QScrollBar* GetHorizontalScrollBar() const { return m_pHorzScrollBar; }
    QScrollBar* GetVerticalScrollBar() const { return m_pVertScrollBar; }

signals:
    // Carries both coordinates although only one bar moved; the other comes from the second bar's
    // present value.
    void SigScrollBarPositionChanged(QPoint objPos);
    void SigZoomImage(int nZoomRatio);
    void SigZoomImage(ZOOM_STYLE emZoomStyle);
    void SigPixelPosChanged(QPoint objPixelPos, void* pChildWnd);
    void SigPixelValueChanged(QRgb nRgb, void* pChildWnd);
    // Despite its name, pAcqWnd holds the CChildWindow that relays the report, so a receiver must
    // cast it back to that type.
    void SigFpsChanged(size_t nTotalFrameNum, double dAcqFps, double dDispFps, void* pAcqWnd);
    void SigFpsChanged(size_t nTotalFrameNum, double dAcqFps, double dDispFps);
    void SigDispImgValid();
    void SigSaveImgInfo(QString strFileName);
    void SigPluginListChanged(std::vector<Plugin::CPluginAgency> vecPluginAgency, bool bForceUpdateList);
    // Emitted from closeEvent after the plug-ins were told to hide and before the base class
    // handles the event.
    void SigChildWndClosed(CChildWindow* pChildWindow);

public slots:
    void SlotOpenImage() { m_pInternalWindow->SlotOpenImage(); }
    void SlotSaveImage() { m_pInternalWindow->SlotSaveImage(); }
    void SlotShowPluginManagerDialog() { m_pInternalWindow->SlotShowPluginManagerDialog(); }
    void SlotSaveImageResult(QString strPath, bool bSuccess, QString strReason) {
        m_pInternalWindow->SlotSaveImageResult(strPath, bSuccess, strReason);
    }
    void SetCurrentWindow(bool bIsCurrentWindow) { m_pInternalWindow->SetCurrentWindow(bIsCurrentWindow); }
    bool IsCurrentWindow() const { return m_pInternalWindow->IsCurrentWindow(); }
    void SlotZoomImage(int nZoomRatio) { m_pInternalWindow->SlotZoomImage(nZoomRatio); }
    void SlotZoomImage(ZOOM_STYLE emStyle) { m_pInternalWindow->SlotZoomImage(emStyle); }
    bool IsAcq() const { return m_pInternalWindow->IsAcq(); }
    bool IsDispImgValid() const { return m_pInternalWindow->IsDispImgValid(); }
    bool SlotStartAcq(QString& strError) { return m_pInternalWindow->SlotStartAcq(strError); }
    void SlotStopAcq() { m_pInternalWindow->SlotStopAcq(); }
    void SlotSetValidBits() { m_pInternalWindow->SlotSetValidBits(); }
    void SlotEnablePainting() { m_pInternalWindow->SlotEnablePainting(); }
    void SlotDisablePainting() { m_pInternalWindow->SlotDisablePainting(); }
    void SlotShowIncompleteFrame(bool bShowIncompleteFrame) {
        m_pInternalWindow->SlotShowIncompleteFrame(bShowIncompleteFrame);
    }
    void SlotSetScrollBarPosition(QPoint objPos);
    // Takes the size of the view, which is also what one page of scrolling covers.
    void SlotSetScrollBarPageStep(QSize objScrollBarPageStepSize);
    // Takes the full size of the zoomed image, not the bars' maximum; the page step is still
    // subtracted from it.
    void SlotSetScrollBarRangeMax(QSize objScrollBarValueRangeMax);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void __SlotProcessHorzScrollEvent(int nHorzPos);
    void __SlotProcessVertScrollEvent(int nVertPos);
    void __SlotTransmitSigPixelPosChanged(QPoint objPixelPos, void* pChildWnd);
    void __SlotTransmitSigPixelValueChanged(QRgb nRgb, void* pChildWnd);
    void __SlotTransmitSigFpsChanged(size_t nTotalFrameNum, double dAcqFps, double dDispFps, void* pAcqWnd);

private:
    void __ConnectSignals();
    void __LayoutWidgets();
    void __UpdateScrollBars();

    // Both sizes are kept because they arrive in separate signals and either one triggers a new
    // computation. The initial -1 means nothing reported yet and ends up as a range of 0 to 0.
    QSize m_pageStep{-1, -1};
    QSize m_rangeMax{-1, -1};
    // Deleted explicitly in the destructor instead of being left to Qt's deletion of child
    // widgets.
    CInternalChildWindow* m_pInternalWindow = nullptr;
    // The bars are children of this widget, so Qt deletes them with it.
    QScrollBar* m_pHorzScrollBar = nullptr;
    QScrollBar* m_pVertScrollBar = nullptr;
};
