/*
 * Lays a scaled image out in a widget and changes that layout on zoom, drag, wheel, key and
 * resize. m_imageArea is the whole scaled image in widget coordinates and may reach beyond the
 * widget; m_destination and m_source are the visible part of it, in the widget and in the image.
 * Zooming sets m_zoomPercent first and then calls __ZoomAt with the factor from old to new; moving
 * goes through __MoveImage. Both keep the image centred or clamped by CenterOrClampRect and report
 * the result by signal.
 */
#include "childwindow/ResizeWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>
#include <cmath>

#include "childwindow/DrawingOptimizer.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/ZoomStepList.h"

CResizeWindow::CResizeWindow(QWidget* parent) : QLabel(parent) {
    // Paint-on-screen and no-system-background leave the native window to the drawing thread on
    // Windows; here the drawing thread composes a back buffer that the subclass presents.
    setAttribute(Qt::WA_MouseTracking);
}

CResizeWindow::~CResizeWindow() = default;

// Called with each new destination and source. m_imageArea still holds the previous layout during
// the call, so an implementation should work from its arguments.
void CResizeWindow::SetDrawingGeometry(const QRect&, const QRect&) {}

// Going from 100 to 200 percent gives 2. Without a usable old zoom the answer is 1, which leaves
// the image in place instead of carrying an infinity or a NaN into the layout.
double CResizeWindow::__Factor(double newPercent, double oldPercent) {
    const double factor = newPercent / oldPercent;
    return oldPercent > 0 && std::isfinite(factor) ? factor : 1.0;
}

// QRect::right() is left + width - 1, so a widget 100 pixels wide has its centre at 49 here, not
// at 50.
QPoint CResizeWindow::__Center() const {
    const QRect area = rect();
    return QPoint((area.left() + area.right()) / 2, (area.top() + area.bottom()) / 2);
}

// Stores a layout that the caller has already centred or clamped. Only the visible rectangle is
// rounded to whole pixels; m_imageArea keeps its fractions, so that a row of small steps does not
// add up rounding errors.
void CResizeWindow::__ApplyArea(const QRectF& area) {
    QRectF visibleDestination;
    QRect visibleSource;
    CDrawingOptimizer::GetVisibleArea(rect(), area, QRect(0, 0, m_imageWidth, m_imageHeight),
                                      visibleDestination, visibleSource);
    m_destination = visibleDestination.toRect();
    m_source = visibleSource;
    SetDrawingGeometry(m_destination, m_source);
    m_imageArea = area;
}

void CResizeWindow::__EmitAreaSignals() {
    emit SigDstRectChanged(QSize(static_cast<int>(m_imageArea.width() + 0.5), static_cast<int>(m_imageArea.height() + 0.5)));
    // The position is the widget's origin as seen from the scaled image, hence the changed sign: a
    // left edge at -120.3 is reported as 120.
    emit SigDstRectPositionChanged(
        QPoint(static_cast<int>(0.5 - m_imageArea.left()), static_cast<int>(0.5 - m_imageArea.top())));
}

// Expects m_zoomPercent to hold the new zoom already, with factor being new over old. It does not
// repaint; the zoom slots and the wheel handler call update() themselves.
void CResizeWindow::__ZoomAt(int imageWidth, int imageHeight, const QPoint& anchor, double factor) {
    // No image yet, or an empty widget: there is nothing to lay out (and nothing to divide by).
    if (imageWidth <= 0 || imageHeight <= 0 || rect().isEmpty() || !std::isfinite(factor)) {
        return;
    }
    // Keeps the image point under the anchor where it is. With the anchor at 100, the left edge at
    // -50 and factor 2, the new left edge is 100 - 150 * 2 = -200, and the point once 150 pixels
    // into the image is now 300 in, again at 100. The size comes from the image and the
    // percentage, not from the old area, so errors do not build up.
    QRectF area(anchor.x() - (anchor.x() - m_imageArea.left()) * factor,
                anchor.y() - (anchor.y() - m_imageArea.top()) * factor, imageWidth * m_zoomPercent / 100,
                imageHeight * m_zoomPercent / 100);
    // A plain resize comes with factor 1 and must not announce a zoom. The signal goes out before
    // the new area is stored, so a directly connected receiver still meets the old layout.
    if (std::fabs(factor - 1) > 1e-6 && m_currentWindow) {
        emit SigZoomImage(static_cast<int>(m_zoomPercent + 0.5));
    }
    const QSize zoomed(static_cast<int>(area.width() + 0.5), static_cast<int>(area.height() + 0.5));
    __ApplyArea(CenterOrClampRect(area, QRectF(rect())));
    emit SigDstRectChanged(zoomed);
    emit SigDstRectPositionChanged(
        QPoint(static_cast<int>(0.5 - m_imageArea.left()), static_cast<int>(0.5 - m_imageArea.top())));
}

// The shift is clamped, so a drag past the edge stops there. The size stays the same, so only the
// position is signalled; repainting is left to the caller.
void CResizeWindow::__MoveImage(int dx, int dy, const QRect& bound) {
    if (m_imageWidth <= 0 || m_imageHeight <= 0 || m_imageArea.isEmpty()) {
        return;
    }
    __ApplyArea(CenterOrClampRect(m_imageArea.translated(dx, dy), QRectF(bound)));
    emit SigDstRectPositionChanged(
        QPoint(static_cast<int>(0.5 - m_imageArea.left()), static_cast<int>(0.5 - m_imageArea.top())));
}

void CResizeWindow::_ZoomImage(ZOOM_STYLE style) {
    const double old = m_zoomPercent;
    switch (style) {
    case ZOOM_FIT_SIZE: {
        const double ratio = GetFitRatio(m_imageWidth, m_imageHeight, width(), height());
        if (ratio <= 0) {
            return;  // an empty widget: keep the zoom until it has a size again
        }
        m_zoomPercent = ratio * 100;
        break;
    }
    case ZOOM_REAL_SIZE:
        m_zoomPercent = 100;
        break;
    case ZOOM_CUSTOM:
        return;
    default:
        ZV_WARNING << "Unknown zoom style";
        return;
    }
    __ZoomAt(m_imageWidth, m_imageHeight, __Center(), __Factor(m_zoomPercent, old));
}

void CResizeWindow::SlotZoomImage(ZOOM_STYLE emZoomStyle) {
    if (emZoomStyle == m_zoomStyle) {
        return;
    }
    // When the widget is empty the zoom stays as it is, but the style is still recorded below, and
    // resizeEvent does the fitting once there is a size.
    _ZoomImage(emZoomStyle);
    m_zoomStyle = emZoomStyle;
    emit SigZoomImage(emZoomStyle);
    update();
}

void CResizeWindow::SlotZoomImage(int nZoomRatio) {
    // Compares rounded values, because __ZoomAt signals the rounded percentage. If a receiver
    // sends 33 back while 33.4 is in force, the call ends here and does not turn a fitted image
    // into a custom zoom.
    if (static_cast<int>(m_zoomPercent + 0.5) == nZoomRatio || nZoomRatio <= 0) {
        return;
    }
    m_zoomStyle = ZOOM_CUSTOM;
    const double old = m_zoomPercent;
    m_zoomPercent = nZoomRatio;
    __ZoomAt(m_imageWidth, m_imageHeight, QPoint(width() / 2, height() / 2), __Factor(m_zoomPercent, old));
    update();
}

// Lays out a first image from the sizes passed in, not from the members, and hands the zoom back
// through the pointer. At a ratio of 0.5 an image of 2000 x 1000 gets 50 percent and an area of
// 1000 x 500. The source is the full image, since fitting leaves nothing out of view. Without a
// usable ratio the old layout stays and is signalled again.
void CResizeWindow::_InitDrawingArea(ZOOM_STYLE style, int imageWidth, int imageHeight, int windowWidth,
                                     int windowHeight, double* zoomPercent) {
    const double ratio = GetFitRatio(imageWidth, imageHeight, windowWidth, windowHeight);
    if (style != ZOOM_FIT_SIZE) {
        ZV_WARNING << "Unknown zoom style";
    } else if (ratio > 0 && imageWidth > 0 && imageHeight > 0) {
        *zoomPercent = ratio * 100;
        const QRectF area = CenterOrClampRect(QRectF(0, 0, imageWidth * ratio, imageHeight * ratio),
                                              QRectF(QRect(0, 0, windowWidth, windowHeight)));
        m_destination = area.toRect();
        m_source = QRect(0, 0, imageWidth, imageHeight);
        SetDrawingGeometry(m_destination, m_source);
        m_imageArea = area;
    }
    __EmitAreaSignals();
}

// Takes the same coordinates that SigDstRectPositionChanged reports: 120 puts the left edge at
// -120. It sends no signal of its own, so a scroll bar tied to both cannot start a loop.
void CResizeWindow::SlotSetDstRectPosition(QPoint position) {
    if (m_imageWidth <= 0 || m_imageHeight <= 0 || m_imageArea.isEmpty()) {
        return;
    }
    const QRectF area = CenterOrClampRect(
        QRectF(-position.x(), -position.y(), m_imageArea.width(), m_imageArea.height()), QRectF(rect()));
    if (std::fabs(area.left() - m_imageArea.left()) < 1e-6 && std::fabs(area.top() - m_imageArea.top()) < 1e-6) {
        return;
    }
    __ApplyArea(area);
    update();
}

void CResizeWindow::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (event->size().isEmpty()) {
        return;  // a minimised or collapsed window: a zero fit ratio would spoil every later zoom
    }
    // Nothing has been laid out yet, so there is only the new size to report.
    if (m_imageArea.width() == 0 && m_imageArea.height() == 0) {
        emit SigWindowSizeChanged(event->size());
        return;
    }
    // Outside the fit style the percentage stays. Factor 1 then leaves the edges where they are,
    // and __ZoomAt merely clamps them to the new widget size.
    double factor = 1;
    if (m_zoomStyle == ZOOM_FIT_SIZE) {
        const double old = m_zoomPercent;
        m_zoomPercent = GetFitRatio(m_imageWidth, m_imageHeight, width(), height()) * 100;
        factor = __Factor(m_zoomPercent, old);
    }
    __ZoomAt(m_imageWidth, m_imageHeight, __Center(), factor);
    emit SigWindowSizeChanged(event->size());
}

void CResizeWindow::mousePressEvent(QMouseEvent* event) {
    if (m_zoomStyle != ZOOM_FIT_SIZE && event->button() == Qt::LeftButton) {
        m_drag.Press(event->pos());
    }
}

void CResizeWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_zoomStyle == ZOOM_FIT_SIZE) {
        return;
    }
    // Mouse tracking delivers moves without a button as well; they end a drag whose release was
    // not seen here.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_drag.Release();
        return;
    }
    m_drag.Move(event->pos());
    __MoveImage(m_drag.GetDelta().x(), m_drag.GetDelta().y(), rect());
    update();
    // Starts the next step from here. Drags from 100 to 110 and on to 125 must move the image by
    // 10 and then 15, not by 10 and then 25.
    m_drag.Press(event->pos());
}

void CResizeWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (m_zoomStyle == ZOOM_FIT_SIZE || event->button() != Qt::LeftButton) {
        return;
    }
    m_drag.Move(event->pos());
    m_drag.Release();
    // Applies the stretch since the last move event. The delta is read after Release, which
    // therefore has to leave it intact.
    __MoveImage(m_drag.GetDelta().x(), m_drag.GetDelta().y(), rect());
    update();
}

void CResizeWindow::wheelEvent(QWheelEvent* event) {
    if (rect().isEmpty()) {
        return;  // nothing in view to zoom about
    }
    const int delta = event->angleDelta().y();
    if (event->modifiers() & Qt::ControlModifier) {
        static const CZoomStepList steps;
        // Leaves the fit style, or the next resize would undo the chosen zoom.
        m_zoomStyle = ZOOM_CUSTOM;
        const double old = m_zoomPercent;
        m_zoomPercent = delta > 0 ? steps.GetZoomInStep(old) : steps.GetZoomOutStep(old);
        // The pointer is the anchor, so the image detail under it stays there unless clamping
        // shifts the image.
        __ZoomAt(m_imageWidth, m_imageHeight, event->position().toPoint(), __Factor(m_zoomPercent, old));
        m_wheelZoomed = true;
    } else {
        // Whole steps of 40 count for 20 pixels each: a notch of 120 moves the image by 3 * 20 =
        // 60, and a delta of 50 moves it by 20.
        __MoveImage(0, (delta / 40) * 20, rect());
    }
    update();
}

void CResizeWindow::keyPressEvent(QKeyEvent* event) {
    QPoint offset;
    switch (event->key()) {
    case Qt::Key_Left: offset = QPoint(-20, 0); break;
    case Qt::Key_Right: offset = QPoint(20, 0); break;
    case Qt::Key_Up: offset = QPoint(0, 20); break;
    case Qt::Key_Down: offset = QPoint(0, -20); break;
    // A page is the widget's current height, so in a widget 600 pixels high the image moves by 600
    // before clamping.
    case Qt::Key_PageUp: offset = QPoint(0, height()); break;
    case Qt::Key_PageDown: offset = QPoint(0, -height()); break;
    default: break;
    }
    // Other keys arrive with a zero offset, which clamps the image again where it is and repeats
    // the position signal.
    __MoveImage(offset.x(), offset.y(), rect());
    update();
}
