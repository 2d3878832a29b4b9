#include <gtest/gtest.h>

#include "childwindow/DragTracker.h"
#include "childwindow/DrawingOptimizer.h"

namespace {

TEST(Geometry, FitRatioAndPlacement) {
    struct Fit {
        int w, h, W, H;
        double ratio;
    };
    const Fit fits[] = {
        {1920, 1080, 800, 600, 800.0 / 1920}, {640, 480, 800, 600, 1.0}, {800, 600, 800, 600, 1.0},
        {1000, 500, 800, 600, 0.8},          {500, 1000, 800, 600, 0.6}, {100, 100, 0, 600, 0.0},
        {100, 100, 600, 0, 0.0},
    };
    for (const Fit& f : fits) {
        EXPECT_DOUBLE_EQ(f.ratio, GetFitRatio(f.w, f.h, f.W, f.H)) << f.w << "x" << f.h << " in " << f.W << "x" << f.H;
    }
    struct Place {
        QRectF rect;
        QRectF expected;
    };
    const QRectF bound(0, 0, 800, 600);
    const Place places[] = {
        {{0, 0, 400, 300}, {200, 150, 400, 300}},          // smaller: centred
        {{-100, -50, 1600, 1200}, {-100, -50, 1600, 1200}},  // larger and covering: stays
        {{50, 20, 1600, 1200}, {0, 0, 1600, 1200}},          // gap at the start closed
        {{-900, -700, 1600, 1200}, {-800, -600, 1600, 1200}},  // gap at the end closed
        {{-300, 10, 1600, 300}, {-300, 150, 1600, 300}},     // each axis on its own
    };
    for (const Place& p : places) {
        EXPECT_EQ(p.expected, CenterOrClampRect(p.rect, bound));
    }
}

TEST(Geometry, VisibleAreaCoversWholePixelsInView) {
    struct Case {
        QRectF area;
        QRect source;
        QRectF destination;
    };
    const QRect view(0, 0, 800, 600);
    const QRect bound(0, 0, 1920, 1080);
    const Case cases[] = {
        // 1920 x 1080 fitted into 800 x 600: 41.667 %, all of it in view.
        {{0, 75, 800, 450}, {0, 0, 1920, 1080}, {0, 75, 800, 450}},
        // 200 %, scrolled: the pixels from (50, 100) to (450, 400), one more than the view holds.
        {{-100, -200, 3840, 2160}, {QPoint(50, 100), QPoint(450, 400)}, {0, 0, 802, 602}},
        // 250 %, half a pixel cut at the left and top.
        {{-1.25, -1.25, 4800, 2700}, {QPoint(0, 0), QPoint(320, 240)}, {-1.25, -1.25, 802.5, 602.5}},
    };
    for (const Case& c : cases) {
        QRectF destination;
        QRect source;
        CDrawingOptimizer::GetVisibleArea(view, c.area, bound, destination, source);
        EXPECT_EQ(c.source, source) << c.area.x();
        EXPECT_EQ(c.destination, destination) << c.area.x();
    }
}

TEST(Geometry, PixelUnderTheCursorIncludingTheFirstOne) {
    // 4 x 2 image, rows bottom-up in the buffer, shown at 200 % from window point (10, 10).
    QImage image(4, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            image.setPixel(x, y, qRgb(x, y, 7));
        }
    }
    struct Case {
        QRectF destination;
        QPoint point;
        bool found;
        QPoint position;
        QRgb value;
    };
    const QRectF shown(10, 10, 8, 4);
    const Case cases[] = {
        {shown, {10, 10}, true, {0, 0}, qRgb(0, 1, 7)},   // the top-left pixel
        {shown, {17, 13}, true, {3, 1}, qRgb(3, 0, 7)},
        {shown, {12, 11}, true, {1, 0}, qRgb(1, 1, 7)},
        {shown, {18, 10}, false, {}, 0},                  // just past the last column
        {shown, {9, 10}, false, {}, 0},                   // left of the image
        {QRectF(10, 10, 0, 0), {10, 10}, false, {}, 0},   // nothing shown
    };
    for (const Case& c : cases) {
        QRgb value = 0;
        QPoint position(-1, -1);
        ASSERT_EQ(c.found, CDrawingOptimizer::GetPixel(c.destination, QRect(0, 0, 4, 2), image, c.point, value, position))
            << c.point.x() << "," << c.point.y();
        if (c.found) {
            EXPECT_EQ(c.position, position);
            EXPECT_EQ(c.value, value);
        }
    }
    QRgb value;
    QPoint position;
    EXPECT_FALSE(CDrawingOptimizer::GetPixel(shown, QRect(0, 0, 4, 2), QImage(), {10, 10}, value, position));
}

// The image follows the mouse: each move reports the distance from the point of the last press.
TEST(Geometry, DragTrackerMeasuresEachStep) {
    CDragTracker drag;
    EXPECT_FALSE(drag.IsPressed());
    drag.Press({10, 10});
    const struct {
        QPoint to, delta;
    } steps[] = {{{15, 7}, {5, -3}}, {{15, 7}, {0, 0}}, {{0, 0}, {-15, -7}}};
    for (const auto& step : steps) {
        drag.Move(step.to);
        EXPECT_EQ(step.delta, drag.GetDelta());
        drag.Press(step.to);  // as the move handler does after moving the image
    }
    EXPECT_TRUE(drag.IsPressed());
    drag.Release();
    EXPECT_FALSE(drag.IsPressed());
}

}  // namespace
