// The layout rules of an image window and the mapping between window points and image pixels.
// Pure functions: the GUI thread and the drawing thread both call them with copies.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>

// The zoom that makes an image fit a view, never above 1; 0 when the view is empty.
double GetFitRatio(int imageWidth, int imageHeight, int viewWidth, int viewHeight);
// Per axis: a rectangle no larger than the bound is centred in it, a larger one is moved so that
// it leaves no gap at either end.
QRectF CenterOrClampRect(const QRectF& rect, const QRectF& bound);

class CDrawingOptimizer {
public:
    // Maps a point of rectangle from to rectangle to, with the ratio of the widths on both axes.
    // False (with a warning) when from has no width; the point is then (0, 0).
    static bool ConvertPointCoord(const QRectF& from, const QRectF& to, const QPointF& point, QPointF& result);
    // The whole image pixels of the image area that lie in the view (visibleSource) and where
    // exactly they fall in the window (visibleDestination).
    static void GetVisibleArea(const QRect& view, const QRectF& imageArea, const QRect& sourceBound,
                               QRectF& visibleDestination, QRect& visibleSource);
    // The pixel under a window point of an image whose rows run bottom-up; false when the point
    // is not over the image. Pixel (0, 0) is a pixel like any other.
    static bool GetPixel(const QRectF& visibleDestination, const QRect& visibleSource, const QImage& image,
                         const QPoint& point, QRgb& value, QPoint& position);
};
