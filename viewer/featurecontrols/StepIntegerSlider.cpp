/*
 * Maps an integer range onto a slider whose positions count from 0, and holds back track clicks
 * until they cannot be double-clicks. User moves become values in __SlotInnerValueChanged and are
 * emitted; values from outside pass through SlotSetValue and only move the handle. Both directions
 * use __PositionStep, so they agree on the grid. Range and step setters rescale the inner slider
 * without emitting.
 */
#include "featurecontrols/StepIntegerSlider.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <climits>
#include <cstdlib>
#include <new>

#include "featurecontrols/FeatureWidget.h"
#include "mainwindow/Diagnostics.h"

CSlider::CSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    m_TrackClick.setSingleShot(true);
    connect(&m_TrackClick, &QTimer::timeout, this, &CSlider::__SlotTrackClick);
}

bool CSlider::__IsOnHandle(const QPoint& position) {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->hitTestComplexControl(QStyle::CC_Slider, &option, position, this) == QStyle::SC_SliderHandle;
}

void CSlider::mousePressEvent(QMouseEvent* event) {
    // Handle drags and other buttons go straight to the slider; only a plain left press on the
    // track waits.
    if (event->button() != Qt::LeftButton || event->buttons() != Qt::LeftButton || __IsOnHandle(event->pos())) {
        QSlider::mousePressEvent(event);
        return;
    }
    m_TrackPosition = event->pos();
    m_Held = true;
    m_TrackClick.start(QApplication::doubleClickInterval());
    event->accept();
}

void CSlider::mouseReleaseEvent(QMouseEvent* event) {
    m_Held = false;
    QSlider::mouseReleaseEvent(event);
}

// The default handler would treat the second press as a new press and start the timer again.
void CSlider::mouseDoubleClickEvent(QMouseEvent* event) {
    m_TrackClick.stop();
    event->accept();
}

// The held-back click goes to the slider as the style has it step; a button still held repeats.
void CSlider::__SlotTrackClick() {
    QMouseEvent press(QEvent::MouseButtonPress, m_TrackPosition, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QSlider::mousePressEvent(&press);
    if (!m_Held) {
        // The real release came before the delayed press, so a second one is needed to stop the
        // slider from repeating.
        QMouseEvent release(QEvent::MouseButtonRelease, m_TrackPosition, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QSlider::mouseReleaseEvent(&release);
    }
}

void CSlider::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    // One notch is 120 units: a delta of 240 moves two steps, and a fine delta of 30 still moves
    // one.
    const int notches = std::max(1, std::abs(delta) / 120);
    const int change = notches * singleStep();
    setValue(delta > 0 ? value() + change : value() - change);
    event->accept();
}

CStepIntegerSlider::CStepIntegerSlider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    if (!__CreateWidgets(orientation) || !__Connect() || !__SetLayout()) {
        FailConstruction(tr("Failed to create integer editor"));
    }
}

bool CStepIntegerSlider::__CreateWidgets(Qt::Orientation orientation) {
    m_pSlider = new (std::nothrow) CSlider(orientation, this);
    if (m_pSlider == nullptr) {
        ZV_WARNING << "Not enough memory";
        return false;
    }
    m_pSlider->setSingleStep(m_InnerSingleStep);
    m_pSlider->setPageStep(m_InnerPageStep);
    m_Minimum = m_pSlider->minimum() * m_Step;
    m_Maximum = m_pSlider->maximum() * m_Step;
    m_Value = m_pSlider->value() * m_Step + m_Minimum;
    return true;
}

bool CStepIntegerSlider::__Connect() {
    if (!connect(m_pSlider, SIGNAL(valueChanged(int)), this, SLOT(__SlotInnerValueChanged(int)))) {
        ZV_WARNING << "Failed to connnect signals and slots";
        return false;
    }
    return true;
}

bool CStepIntegerSlider::__SetLayout() {
    auto* layout = new (std::nothrow) QHBoxLayout;
    if (layout == nullptr) {
        ZV_WARNING << "Qt error";
        return false;
    }
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pSlider);
    setLayout(layout);
    return true;
}

int64_t CStepIntegerSlider::__PositionStep() const {
    // A step below 1 counts as 1; a span with more positions than an int holds steps coarser.
    const int64_t step = std::max(1, m_Step);
    // 64 bits are needed because INT_MIN..INT_MAX spans 4294967295. With step 1 the factor is
    // 4294967295 / 2147483647 + 1 = 3, which leaves 1431655765 as the last position.
    const int64_t span = std::max<int64_t>(0, int64_t(m_Maximum) - m_Minimum);
    const int64_t positions = span / step;
    const int64_t factor = positions / INT_MAX + 1;
    return step * factor;
}

int CStepIntegerSlider::__PositionOf(int64_t value) const {
    return int((value - m_Minimum) / __PositionStep());
}

void CStepIntegerSlider::__UpdateInnerSlider() {
    const QSignalBlocker blocker(m_pSlider);
    // With a minimum of 200 set while the maximum is still 99, the end is -101 and setRange
    // collapses to 0..0 until the maximum follows.
    m_pSlider->setRange(0, __PositionOf(m_Maximum));
    m_pSlider->setValue(__PositionOf(std::max<int64_t>(m_Value, m_Minimum)));
}

void CStepIntegerSlider::SetMinimum(int minimum) {
    m_Minimum = minimum;
    __UpdateInnerSlider();
}

void CStepIntegerSlider::SetMaximum(int maximum) {
    m_Maximum = maximum;
    __UpdateInnerSlider();
}

void CStepIntegerSlider::SetStep(int step) {
    m_Step = std::max(1, step);
    __UpdateInnerSlider();
}

void CStepIntegerSlider::SlotSetValue(int value) {
    const int64_t step = __PositionStep();
    if (value < m_Minimum) {
        m_Value = m_Minimum;
    } else if (value > m_Maximum) {
        m_Value = m_Maximum;
    } else {
        // Rounds down to a slider position: in -5..100 with step 10, 47 gives -5 + 10 * 5 = 45.
        m_Value = int(m_Minimum + step * ((int64_t(value) - m_Minimum) / step));
    }
    // Showing a value is no new value: a coarse slider must not pull the exact one onto its grid.
    const QSignalBlocker blocker(m_pSlider);
    m_pSlider->setValue(__PositionOf(m_Value));
}

void CStepIntegerSlider::__SlotInnerValueChanged(int position) {
    // The reverse of __PositionOf, computed in 64 bits: over the full int range position
    // 1431655765 times 3 passes INT_MAX before the minimum brings it back to 2147483647.
    const int64_t value = m_Minimum + int64_t(position) * __PositionStep();
    m_Value = int(std::min<int64_t>(value, m_Maximum));
    emit SigValueChanged(m_Value);
}
