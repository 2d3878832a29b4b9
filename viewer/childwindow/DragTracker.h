// The state of a mouse drag in an image window: where the last move ended and how far this one went.
#pragma once

#include <QPoint>

class CDragTracker {
public:
    void Press(const QPoint& point) {
        m_lastPoint = point;
        m_pressed = true;
    }
    void Move(const QPoint& point) { m_delta = point - m_lastPoint; }
    void Release() { m_pressed = false; }
    bool IsPressed() const { return m_pressed; }
    QPoint GetDelta() const { return m_delta; }

private:
    QPoint m_lastPoint;
    QPoint m_delta;
    bool m_pressed = false;
};
