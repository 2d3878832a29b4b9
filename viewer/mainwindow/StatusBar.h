// The main window's status bar: the current image window's title, the pixel under the cursor,
// its value, and the frame count with both frame rates, right of Qt's message area.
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

    // The texts the fields show now.
    QString GetTitleText() const;
    QString GetPixelPosText() const;
    QString GetPixelValueText() const;
    QString GetFpsText() const;
    // Empty while no frame came incomplete.
    QString GetIncompleteText() const;

public slots:
    void SlotSetCurChildWnd(QString strChildWndTitle);
    // x below 0: the cursor left the image, both pixel fields go back to their defaults.
    void SlotSetPixelPos(QPoint objPixelPos);
    void SlotSetRGB(QRgb nRgb);
    void SlotSetFpsInfo(size_t nFrameCount, double dAcqFps, double dDispFps);
    // Shown only when frames came incomplete: hidden ones would make a lossy camera look dead.
    void SlotSetIncompleteFrames(uint64_t count);

private:
    bool __CreateLabels();

    QLabel* m_pTitleLabel = nullptr;
    QLabel* m_pPixelPosLabel = nullptr;
    QLabel* m_pPixelValueLabel = nullptr;
    QLabel* m_pFpsLabel = nullptr;
    QLabel* m_pIncompleteLabel = nullptr;
    QString m_strDefaultTitle;
    QString m_strDefaultPixelPos;
    QString m_strDefaultPixelValue;
};
