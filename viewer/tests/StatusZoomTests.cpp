// The zoom steps, the zoom box and the status bar's fields.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

#include "ViewerTestSupport.h"
#include "mainwindow/StatusBar.h"
#include "mainwindow/ZoomSpinBox.h"
#include "mainwindow/ZoomStepList.h"

namespace {

// A percent between two steps goes to its neighbours, so 120 gives 150 and 100, while one on a
// step skips itself, so 100 gives 150 and 70. Outside the list both directions return to the
// nearer end: 1 gives 5 and 20000 gives 10000 either way.
TEST(ZoomStepListTest, StepsClampAtBothEnds) {
    const CZoomStepList steps;
    struct CASE {
        int32_t percent, next, prev;
    };
    for (const CASE& c : {CASE{100, 150, 70}, CASE{120, 150, 100}, CASE{10000, 10000, 7000}, CASE{5, 10, 5},
                          CASE{1, 5, 5}, CASE{20000, 10000, 10000}}) {
        EXPECT_EQ(c.next, steps.GetNextStep(c.percent)) << c.percent;
        EXPECT_EQ(c.prev, steps.GetPrevStep(c.percent)) << c.percent;
    }
    // The wheel rounds when zooming in and truncates when zooming out.
    EXPECT_EQ(70.0, steps.GetZoomInStep(49.6));
    EXPECT_EQ(30.0, steps.GetZoomOutStep(49.6));
    // 49.4 rounds to 49, whose next step is 50, while 49.6 above rounds to 50 and so moves on to
    // 70.
    EXPECT_EQ(50.0, steps.GetZoomInStep(49.4));
    EXPECT_EQ(5, steps.GetMinStep());
    EXPECT_EQ(10000, steps.GetMaxStep());
}

TEST(ZoomSpinBoxTest, StepsThroughTheListAndReportsEachValue) {
    CZoomSpinBox box;
    EXPECT_EQ("%", box.suffix());
    EXPECT_EQ(5, box.minimum());
    EXPECT_EQ(10000, box.maximum());
    QSignalSpy changed(&box, qOverload<int>(&QSpinBox::valueChanged));
    box.setValue(120);
    box.SlotZoomInOnce();
    EXPECT_EQ(150, box.value());
    box.SlotZoomOutOnce();
    box.SlotZoomOutOnce();
    EXPECT_EQ(70, box.value());
    box.setValue(10000);
    box.SlotZoomInOnce();
    EXPECT_EQ(10000, box.value());
    // The five signals are for 120, 150, 100, 70 and 10000; QSpinBox emits valueChanged only when
    // the value differs.
    EXPECT_EQ(5, changed.count()) << "the zoom in at the top changes nothing";
}

TEST(StatusBarTest, FieldsStartAtTheirDefaults) {
    CStatusBar bar;
    EXPECT_EQ("Ready", bar.currentMessage());
    EXPECT_EQ("", bar.GetTitleText());
    EXPECT_EQ(" (----,----) ", bar.GetPixelPosText());
    EXPECT_EQ("R:--- G:--- B:---", bar.GetPixelValueText());
    EXPECT_EQ("Frame Num:0      Acq FPS:0.0     Disp FPS:0.0 ", bar.GetFpsText());
}

TEST(StatusBarTest, RatesRoundHalfUpToOneDecimal) {
    CStatusBar bar;
    struct CASE {
        size_t count;
        double acq, disp;
        const char* text;
    };
    // The double 9.95 lies slightly below its decimal value, so printf-style formatting would give
    // 9.9 where the field must show 10.0. The count fills at least five columns before two spaces,
    // so 1234567 pushes the rates to the right and is not cut.
    for (const CASE& c : {CASE{12, 29.96, 0.04, "Frame Num:12     Acq FPS:30.0     Disp FPS:0.0 "},
                          CASE{7, 9.95, 9.95, "Frame Num:7      Acq FPS:10.0     Disp FPS:10.0 "},
                          CASE{1234567, 0, 25.04, "Frame Num:1234567  Acq FPS:0.0     Disp FPS:25.0 "}}) {
        bar.SlotSetFpsInfo(c.count, c.acq, c.disp);
        EXPECT_EQ(c.text, bar.GetFpsText());
    }
}

TEST(StatusBarTest, LeavingTheImageResetsBothPixelFields) {
    CStatusBar bar;
    bar.SlotSetPixelPos(QPoint(12, 345));
    bar.SlotSetRGB(qRgb(255, 8, 40));
    EXPECT_EQ(" (  12, 345) ", bar.GetPixelPosText());
    EXPECT_EQ("R:255 G:8   B:40 ", bar.GetPixelValueText());
    // A negative x is enough to mean off the image, though y is 77, and the colour field resets
    // without a SlotSetRGB call.
    bar.SlotSetPixelPos(QPoint(-1, 77));
    EXPECT_EQ(" (----,----) ", bar.GetPixelPosText());
    EXPECT_EQ("R:--- G:--- B:---", bar.GetPixelValueText());
    bar.SlotSetCurChildWnd("Cam 1");
    EXPECT_EQ("Cam 1", bar.GetTitleText());
    bar.SlotSetCurChildWnd("");
    EXPECT_EQ("", bar.GetTitleText());
}

}  // namespace

int main(int argc, char** argv) {
    // GoogleTest takes its own flags out of argv first, and the QApplication must exist before a
    // test builds a widget.
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
