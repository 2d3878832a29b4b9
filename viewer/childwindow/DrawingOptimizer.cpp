/*
 * Fits an image into a view, places a zoomed image within its bound, and maps between window
 * points and image pixels. GetVisibleArea converts in both directions: the view's corners become
 * whole pixels, and those pixels become an exact window rectangle. GetPixel takes such a pair of
 * rectangles to find the pixel under a point. No state is kept between calls.
 */
#include "childwindow/DrawingOptimizer.h"

#include <algorithm>

#include "mainwindow/Diagnostics.h"

// The smaller ratio wins so that both sides fit: 2000x1000 in a view of 1000x800 gives 0.5 and
// 0.8, hence 0.5.
double GetFitRatio(int imageWidth, int imageHeight, int viewWidth, int viewHeight) {
    if (viewWidth <= 0 || viewHeight <= 0) {
        return 0;
    }
    if (imageWidth <= viewWidth && imageHeight <= viewHeight) {
        return 1.0;
    }
    const double byWidth = imageWidth > viewWidth ? double(viewWidth) / imageWidth : 1.0;
    const double byHeight = imageHeight > viewHeight ? double(viewHeight) / imageHeight : 1.0;
    return std::min(byWidth, byHeight);
}

namespace {

// Returns the shift for one axis. With a bound of 0 to 50, an extent of 100 starting at 20 moves
// by -20; starting at -80 it ends at 20 and moves by 30; starting at -30 it covers both ends and
// stays.
double AxisOffset(double start, double extent, double boundStart, double boundExtent) {
    if (boundExtent >= extent) {
        return (boundStart + boundExtent / 2) - (start + extent / 2);
    }
    if (start > boundStart) {
        return boundStart - start;
    }
    if (boundStart + boundExtent > start + extent) {
        return (boundStart + boundExtent) - (start + extent);
    }
    return 0;
}

int ClampInto(double value, int low, int high) { return std::clamp(static_cast<int>(value), low, high); }

}  // namespace

QRectF CenterOrClampRect(const QRectF& rect, const QRectF& bound) {
    return rect.translated(AxisOffset(rect.left(), rect.width(), bound.left(), bound.width()),
                           AxisOffset(rect.top(), rect.height(), bound.top(), bound.height()));
}

bool CDrawingOptimizer::ConvertPointCoord(const QRectF& from, const QRectF& to, const QPointF& point,
                                          QPointF& result) {
    if (from.width() == 0) {
        ZV_WARNING << "Invalid parameter";
        result = QPointF(0, 0);
        return false;
    }
    const double k = to.width() / from.width();
    result = QPointF((point.x() - from.left()) * k + to.left(), (point.y() - from.top()) * k + to.top());
    return true;
}

void CDrawingOptimizer::GetVisibleArea(const QRect& view, const QRectF& imageArea, const QRect& sourceBound,
                                       QRectF& visibleDestination, QRect& visibleSource) {
    if (QRectF(view).contains(imageArea)) {
        visibleDestination = imageArea;
        visibleSource = sourceBound;
        return;
    }
    const QRectF source(sourceBound);
    QPointF p1, p2;
    ConvertPointCoord(imageArea, source, QPointF(view.left(), view.top()), p1);
    // QRect's right() and bottom() are inclusive, so one is added to reach the far edge.
    ConvertPointCoord(imageArea, source, QPointF(view.right() + 1, view.bottom() + 1), p2);
    const int x1 = ClampInto(p1.x(), sourceBound.left(), sourceBound.right());
    const int y1 = ClampInto(p1.y(), sourceBound.top(), sourceBound.bottom());
    const int x2 = ClampInto(p2.x(), sourceBound.left(), sourceBound.right());
    const int y2 = ClampInto(p2.y(), sourceBound.top(), sourceBound.bottom());
    visibleSource = QRect(QPoint(x1, y1), QPoint(x2, y2));
    QPointF q1, q2;
    // Mapping whole pixels back can pass the view's edge: a 200-pixel-wide image drawn 400 wide
    // from -50 in a view 100 wide shows columns 25 to 75, which fall at 0 to 102.
    ConvertPointCoord(source, imageArea, QPointF(x1, y1), q1);
    ConvertPointCoord(source, imageArea, QPointF(x2 + 1, y2 + 1), q2);
    visibleDestination = QRectF(q1.x(), q1.y(), q2.x() - q1.x(), q2.y() - q1.y());
}

bool CDrawingOptimizer::GetPixel(const QRectF& visibleDestination, const QRect& visibleSource, const QImage& image,
                                 const QPoint& point, QRgb& value, QPoint& position) {
    QPointF q;
    if (image.isNull() || !ConvertPointCoord(visibleDestination, QRectF(visibleSource), point, q) ||
        !QRectF(image.rect()).contains(q)) {
        return false;
    }
    const int x = static_cast<int>(q.x());
    const int y = static_cast<int>(q.y());
    // QRectF::contains accepts the far edges, so a point exactly at the width would index one
    // column too many.
    if (x > image.width() - 1 || y > image.height() - 1) {
        return false;
    }
    // The reported position counts rows from the top, memory from the bottom: with 480 rows, y 0
    // reads row 479.
    value = image.pixel(x, image.height() - y - 1);
    position = QPoint(x, y);
    return true;
}
