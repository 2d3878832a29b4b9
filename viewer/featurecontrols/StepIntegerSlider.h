// A slider whose positions are the steps of an integer range. Positions are counted in 64 bits;
// when a range has more steps than an int holds, the slider moves by a multiple of the step.
#pragma once

#include <QSlider>
#include <QWidget>
#include <cstdint>

// A wheel notch moves one single step, and the wheel event stops here.
class CSlider : public QSlider {
    Q_OBJECT
public:
    using QSlider::QSlider;

protected:
    void wheelEvent(QWheelEvent* event) override;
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
