// The resize window's geometry on a real widget: fit, zoom steps, scrolling by wheel and keys,
// and resizes to an empty size, which must leave the geometry usable.
#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cmath>

#include "childwindow/ResizeWindow.h"

namespace {

// Opens the protected set-up. As a child of a frame, like an image window, it can be resized to
// nothing; a top-level window always keeps a pixel.
class CGeometryWindow : public CResizeWindow {
public:
    CGeometryWindow(int imageWidth, int imageHeight, const QSize& size, QWidget* frame = nullptr)
        : CResizeWindow(frame) {
        resize(size);
        show();
        _SetImageSize(imageWidth, imageHeight);
        double percent = 0;
        _InitDrawingArea(ZOOM_FIT_SIZE, imageWidth, imageHeight, size.width(), size.height(), &percent);
        _SetZoomPercent(percent);
    }
};

void Wheel(QWidget& window, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(QPointF(10, 10), QPointF(window.mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&window, &event);
}

bool IsFinite(const QRectF& area) {
    return std::isfinite(area.x()) && std::isfinite(area.y()) && std::isfinite(area.width()) &&
           std::isfinite(area.height());
}

TEST(ResizeWindow, FitLaysOutTheWholeImageCentred) {
    struct Case {
        QSize image, window;
        double percent;
        QRectF area;
    };
    const Case cases[] = {
        {{1920, 1080}, {800, 600}, 100 * 800.0 / 1920, {0, 75, 800, 450}},
        {{200, 100}, {800, 600}, 100, {300, 250, 200, 100}},  // never enlarged
        {{1000, 3000}, {800, 600}, 20, {300, 0, 200, 600}},
    };
    for (const Case& c : cases) {
        CGeometryWindow window(c.image.width(), c.image.height(), c.window);
        EXPECT_NEAR(c.percent, window.GetZoomPercent(), 1e-9) << c.image.width();
        EXPECT_EQ(c.area, window.GetImageArea()) << c.image.width();
        EXPECT_EQ(c.area.toRect(), window.GetDestination());
        EXPECT_EQ(QRect(QPoint(0, 0), c.image), window.GetSource());
    }
}

TEST(ResizeWindow, AnEmptyWidgetLeavesTheGeometryUsable) {
    QWidget frame;
    frame.resize(1000, 1000);
    frame.show();
    CGeometryWindow window(1920, 1080, {800, 600}, &frame);
    const QRectF before = window.GetImageArea();
    const double percent = window.GetZoomPercent();
    for (const QSize& empty : {QSize(0, 600), QSize(800, 0), QSize(0, 0)}) {
        window.resize(empty);
        QApplication::processEvents();
        ASSERT_EQ(empty, window.size());
        EXPECT_EQ(before, window.GetImageArea()) << empty.width() << "x" << empty.height();
        EXPECT_EQ(percent, window.GetZoomPercent());  // no fit ratio of 0 to divide by later
        Wheel(window, 120, Qt::ControlModifier);  // a zoom step on the empty widget changes nothing
        EXPECT_TRUE(IsFinite(window.GetImageArea()));
    }
    window.resize(400, 300);
    QApplication::processEvents();
    window.SlotZoomImage(ZOOM_FIT_SIZE);
    EXPECT_TRUE(std::isfinite(window.GetZoomPercent()));
    EXPECT_GT(window.GetZoomPercent(), 0);
    EXPECT_TRUE(IsFinite(window.GetImageArea()));
    EXPECT_FALSE(window.GetDestination().isEmpty());
}

TEST(ResizeWindow, ZoomSignalsOnlyForARealStepOfTheCurrentWindow) {
    CGeometryWindow window(1000, 500, {500, 250});
    QSignalSpy zooms(&window, QOverload<int>::of(&CResizeWindow::SigZoomImage));
    window.SlotZoomImage(50);  // the present percent: nothing at all
    EXPECT_EQ(0, zooms.count());
    EXPECT_EQ(ZOOM_FIT_SIZE, window.GetZoomStyle());
    window.SlotZoomImage(200);
    ASSERT_EQ(1, zooms.count());
    EXPECT_EQ(200, zooms.last().at(0).toInt());
    EXPECT_EQ(ZOOM_CUSTOM, window.GetZoomStyle());
    window.resize(400, 250);  // a resize in a custom style is a step of factor 1
    QApplication::processEvents();
    window.SetCurrentWindow(false);
    window.SlotZoomImage(100);
    EXPECT_EQ(1, zooms.count());
    EXPECT_DOUBLE_EQ(100, window.GetZoomPercent());
}

TEST(ResizeWindow, WheelAndKeysMoveOnlyWhatIsLargerThanTheWindow) {
    struct Move {
        int key;  // 0: a plain wheel turn of delta
        int delta;
        QPointF topLeft;
    };
    // 1000 x 500 at 100 % in a 500 x 250 window, starting at the top left corner.
    const Move moves[] = {
        {0, 30, {0, 0}},          // less than one step: no movement
        {0, -120, {0, -60}},      // one notch back scrolls down 60 pixels
        {Qt::Key_Right, 0, {0, -60}},  // already at the left edge
        {Qt::Key_Left, 0, {-20, -60}},
        {Qt::Key_Up, 0, {-20, -40}},
        {Qt::Key_PageDown, 0, {-20, -250}},  // clamped at the bottom edge
        {Qt::Key_PageUp, 0, {-20, 0}},
        {Qt::Key_A, 0, {-20, 0}},
    };
    CGeometryWindow window(1000, 500, {500, 250});
    window.SlotZoomImage(100);
    window.SlotSetDstRectPosition(QPoint(0, 0));
    ASSERT_EQ(QPointF(0, 0), window.GetImageArea().topLeft());
    for (const Move& m : moves) {
        if (m.key == 0) {
            Wheel(window, m.delta, Qt::NoModifier);
        } else {
            QKeyEvent press(QEvent::KeyPress, m.key, Qt::NoModifier);
            QApplication::sendEvent(&window, &press);
        }
        EXPECT_EQ(m.topLeft, window.GetImageArea().topLeft()) << m.key << " " << m.delta;
    }
    // In fit style the whole image is in view: keys and wheel leave it centred.
    window.SlotZoomImage(ZOOM_FIT_SIZE);
    const QRectF fitted = window.GetImageArea();
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(&window, &left);
    Wheel(window, -120, Qt::NoModifier);
    EXPECT_EQ(fitted, window.GetImageArea());
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
