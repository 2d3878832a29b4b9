// The main window's status bar: the current image window's title, the pixel under the cursor,
// its value, and the frame count with both frame rates, right of Qt's message area. The title
// gives way to the message: it is cut in the middle (whole in its tool tip) so that the message
// keeps its room, and a message wider than its area is whole in the bar's tool tip.
#pragma once

#include <QPoint>
#include <QRgb>
#include <QStatusBar>
#include <QString>

class QLabel;

class CStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CStatusBar(QWidget* parent = nullptr);

    // The texts the fields show now; the title whole, as it was set.
    QString GetTitleText() const;
    QString GetPixelPosText() const;
    QString GetPixelValueText() const;
    QString GetFpsText() const;
    // Empty while no frame came incomplete.
    QString GetIncompleteText() const;
    QString GetIncompleteHint() const;

public slots:
    void SlotSetCurChildWnd(QString strChildWndTitle);
    // x below 0: the cursor left the image, both pixel fields go back to their defaults.
    void SlotSetPixelPos(QPoint objPixelPos);
    void SlotSetRGB(QRgb nRgb);
    void SlotSetFpsInfo(size_t nFrameCount, double dAcqFps, double dDispFps);
    // Shown only when frames came incomplete: hidden ones would make a lossy camera look dead.
    void SlotSetIncompleteFrames(uint64_t count);
    // The counter's tool tip: what the producer told at the current window's start (empty: none).
    void SlotSetIncompleteHint(const QString& hint);
    // A hover text of a menu or tool bar (empty: the pointer left it). The message it covered
    // comes back when it ends, and when its menu closes, which tells nothing itself.
    void SlotShowStatusTip(const QString& tip);
    void SlotEndStatusTip();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool __CreateLabels();
    void __FitTitleBesideMessage();
    void __SetTitleText(const QString& elided);

    QLabel* m_pTitleLabel = nullptr;
    QLabel* m_pPixelPosLabel = nullptr;
    QLabel* m_pPixelValueLabel = nullptr;
    QLabel* m_pFpsLabel = nullptr;
    QLabel* m_pIncompleteLabel = nullptr;
    QString m_strTitle;
    QString m_strStatusTip;  // the hover text shown now; empty when none is
    QString m_strCoveredMessage;
    QString m_strDefaultTitle;
    QString m_strDefaultPixelPos;
    QString m_strDefaultPixelValue;
};
