// A small boxed label that shows a coloured message beside a cell for a few seconds.
#pragma once

#include <QLabel>
#include <QTimer>

// Where the label goes: left of the cell by the text width and 90 pixels, one and a half cell
// heights below its top, kept inside a screen of the given size (lower bounds first).
QPoint PlaceToolTip(const QPoint& position, const QRect& cell, const QSize& textSize, const QSize* screen,
                    int screenMargin = 15);

class CToolTip : public QLabel {
    Q_OBJECT
public:
    explicit CToolTip(QWidget* parent = nullptr);
    void SetColor(const QString& color) { m_Color = color; }
    void ShowTooltip(const QPoint& position, const QRect& cell, const QString& text);

private slots:
    void __SlotHideTooptip();

private:
    QTimer m_Timer;
    int m_DisplayTime = 5000;
    int m_Margin = 2;
    int m_ScreenMargin = 15;
    QString m_Color = "black";
};
