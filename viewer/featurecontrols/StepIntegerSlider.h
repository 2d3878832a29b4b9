// A slider whose positions are the steps of an integer range. Positions are counted in 64 bits;
// when a range has more steps than an int holds, the slider moves by a multiple of the step.
#pragma once

#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <cstdint>

// A wheel notch moves one single step, and the wheel event stops here. A click on the track
// steps only once the double-click time has passed without a second click: a double-click on
// the track, which users make to edit the row, steps nothing.
class CSlider : public QSlider {
    Q_OBJECT
public:
    CSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private slots:
    void __SlotTrackClick();

private:
    bool __IsOnHandle(const QPoint& position);

    QTimer m_TrackClick;
    QPoint m_TrackPosition;
    bool m_Held = false;
};

class CStepIntegerSlider : public QWidget {
    Q_OBJECT
public:
    CStepIntegerSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

    void SetMinimum(int minimum);
    void SetMaximum(int maximum);
    void SetStep(int step);
    int GetValue() const { return m_Value; }
    int GetMinimum() const { return m_Minimum; }
    int GetMaximum() const { return m_Maximum; }
    int GetStep() const { return m_Step; }
    CSlider* GetInnerSlider() const { return m_pSlider; }

signals:
    void SigValueChanged(int value);

public slots:
    void SlotSetValue(int value);

private slots:
    void __SlotInnerValueChanged(int position);

private:
    bool __CreateWidgets(Qt::Orientation orientation);
    bool __Connect();
    bool __SetLayout();
    void __UpdateInnerSlider();
    int64_t __PositionStep() const;
    int __PositionOf(int64_t value) const;

    int m_Step = 1;
    int m_Minimum = 0;
    int m_Maximum = 99;
    int m_Value = 0;
    CSlider* m_pSlider = nullptr;
    int m_InnerSingleStep = 1;
    int m_InnerPageStep = 10;
};
