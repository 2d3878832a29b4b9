/*
 * Tests the curve widget on its own by sending it mouse and key events and checking the messages
 * it emits and the table it computes. The fixture shows one plotter of fixed size and collects its
 * change signals, so each step can look at the latest message. Pixels turn into table units by x =
 * (column - 2) * 16 and y = (257 - row) * 16, which is where most expected numbers come from. It
 * also holds the main function that sets up Qt and runs the tests.
 */
#include "../Plotter.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 260 x 260 plotter as the editor shows it: plot (2, 2) .. (257, 257), 16 table units per pixel.
class PlotterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Plotter.setFixedSize(260, 260);
        m_Plotter.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_Plotter));
        m_Plotter.InitPlotter();
        // Connected after InitPlotter, so the list starts without messages from the setup.
        QObject::connect(&m_Plotter, &Plotter::SigPlotterChanged,
                         [this](const PLOTTER_MSG& msg) { m_Messages.push_back(msg); });
    }

    // Sends the event straight to the plotter, so positions outside the widget work too. A drag
    // has to pass the held button itself.
    void Move(const QPoint& pos, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent event(QEvent::MouseMove, pos, Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&m_Plotter, &event);
    }

    // The pointer comes to the place first, as a hand moves it there.
    void Press(const QPoint& pos)
    {
        Move(pos);
        QTest::mousePress(&m_Plotter, Qt::LeftButton, Qt::NoModifier, pos);
    }

    void Click(const QPoint& pos)
    {
        Press(pos);
        QTest::mouseRelease(&m_Plotter, Qt::LeftButton, Qt::NoModifier, pos);
    }

    std::vector<uint32_t> Lut()
    {
        return std::vector<uint32_t>(m_Plotter.GetLut(), m_Plotter.GetLut() + Plotter::kLutSize);
    }

    // The curve's pixel height at a pixel column.
    int CurveY(int x)
    {
        const int v = (x - 2) * 16;
        return m_Plotter.ValueToPixel(QPoint(v, static_cast<int>(m_Plotter.GetLut()[v]))).y();
    }

    // Needs at least one recorded message, so call it only after an event that reports something.
    const PLOTTER_MSG& Last() const
    {
        return m_Messages.back();
    }

    Plotter m_Plotter;
    std::vector<PLOTTER_MSG> m_Messages;
};

const QPoint kAdded(130, 100); // table (2048, 2512), 29 pixels above the default curve

TEST_F(PlotterTest, PressBesideTheCurveKeepsTheTableAndAPressNearItAddsAPoint)
{
    const std::vector<uint32_t> automatic = Lut();
    // The default curve is not the identity: entry 3500 is 47 above it. Row 230 lies 101 pixels
    // below the curve's 129 at this column, too far to add a point.
    EXPECT_EQ(3547u, automatic[3500]);
    Click(QPoint(130, 230));
    EXPECT_EQ(PLOTTER_MSG_CURSOR, Last().Type);
    EXPECT_FALSE(m_Plotter.HasSelectedPoint());
    EXPECT_EQ(automatic, Lut());

    Press(kAdded);
    ASSERT_TRUE(m_Plotter.HasSelectedPoint());
    EXPECT_EQ(PLOTTER_MSG_POINT, Last().Type);
    EXPECT_TRUE(Last().Valid);
    EXPECT_EQ(2048, Last().X);
    EXPECT_EQ(2512, Last().Y);
    EXPECT_EQ(2512u, m_Plotter.GetLut()[2048]);
    EXPECT_EQ((2 + 2) * 16, m_Plotter.GetSelectedPointMinX());
    EXPECT_EQ((258 - 2) * 16, m_Plotter.GetSelectedPointMaxX());
}

TEST_F(PlotterTest, PressPicksAPointOnlyInsideItsEllipse)
{
    Click(kAdded);
    struct CASE
    {
        QPoint offset;
        bool bPicked;
    };
    // The reach is wider vertically than horizontally: 30 pixels below still picks the point, 9
    // pixels to the side does not.
    for (const CASE& c : {CASE{{6, 0}, true}, CASE{{-6, 0}, true}, CASE{{0, 30}, true}, CASE{{9, 0}, false},
                          CASE{{0, -33}, false}})
    {
        Press(kAdded + c.offset);
        const bool bPicked = Last().Type == PLOTTER_MSG_POINT && Last().X == 2048 && Last().Y == 2512;
        EXPECT_EQ(c.bPicked, bPicked) << c.offset.x() << "," << c.offset.y();
        QTest::mouseRelease(&m_Plotter, Qt::LeftButton, Qt::NoModifier, kAdded + c.offset);
        if (!c.bPicked && m_Plotter.HasSelectedPoint())
        {
            // Removed so that the next row again starts with the point at kAdded alone.
            QTest::keyClick(&m_Plotter, Qt::Key_Delete); // a point added beside it
        }
    }
}

TEST_F(PlotterTest, FourteenInnerPointsAtMost)
{
    for (int i = 0; i < 14; ++i)
    {
        // Columns 20, 35 and so on up to 215 are 15 apart, so no press picks an earlier point.
        // CurveY is asked anew each time, as an added point may change the curve.
        const int x = 20 + 15 * i;
        Click(QPoint(x, CurveY(x)));
        ASSERT_EQ(PLOTTER_MSG_POINT, Last().Type) << i;
    }
    const int x = 20 + 15 * 14;
    const std::vector<uint32_t> before = Lut();
    Press(QPoint(x, CurveY(x)));
    EXPECT_EQ(PLOTTER_MSG_CURSOR, Last().Type);
    EXPECT_FALSE(m_Plotter.HasSelectedPoint());
    EXPECT_EQ(before, Lut());
}

TEST_F(PlotterTest, DragOutMarksThePointAndReleaseDeletesIt)
{
    Press(kAdded);
    // Row 300 is below the plot's last row, 257. The point is only marked while the button is
    // held, so dragging it back restores it.
    Move(QPoint(130, 300), Qt::LeftButton);
    EXPECT_EQ(PLOTTER_MSG_POINT, Last().Type);
    EXPECT_FALSE(Last().Valid);
    // Without the marked point only the end points remain: the exact identity.
    for (uint32_t i = 0; i < Plotter::kLutSize; ++i)
    {
        ASSERT_EQ(i, m_Plotter.GetLut()[i]);
    }
    Move(QPoint(130, 120), Qt::LeftButton);
    EXPECT_TRUE(Last().Valid);
    EXPECT_NE(2048u, m_Plotter.GetLut()[2048]);

    // Column 258 is one past the plot's right edge.
    Move(QPoint(258, 120), Qt::LeftButton);
    EXPECT_FALSE(Last().Valid);
    QTest::mouseRelease(&m_Plotter, Qt::LeftButton, Qt::NoModifier, QPoint(270, 120));
    EXPECT_EQ(PLOTTER_MSG_OUTSIDE, Last().Type);
    EXPECT_FALSE(m_Plotter.HasSelectedPoint());
    EXPECT_EQ(2048u, m_Plotter.GetLut()[2048]);
}

TEST_F(PlotterTest, KeysMoveTheSelectedPointWithinThePlot)
{
    Click(kAdded);
    m_Plotter.MoveSelectedPoint(QPoint(2048, 4095));
    struct CASE
    {
        Qt::Key key;
        int32_t iX;
        int32_t iY;
    };
    // Each row continues from the one before, one pixel or 16 units per key. From 4095 the Up key
    // ends on 4080, the top row: (257 - 2) * 16.
    for (const CASE& c : {CASE{Qt::Key_Up, 2048, 4080}, CASE{Qt::Key_Down, 2048, 4064}, CASE{Qt::Key_Left, 2032, 4064},
                          CASE{Qt::Key_Right, 2048, 4064}})
    {
        QTest::keyClick(&m_Plotter, c.key);
        EXPECT_EQ(PLOTTER_MSG_POINT, Last().Type);
        EXPECT_EQ(c.iX, Last().X);
        EXPECT_EQ(c.iY, Last().Y);
    }
    QTest::keyClick(&m_Plotter, Qt::Key_Delete);
    EXPECT_EQ(PLOTTER_MSG_OUTSIDE, Last().Type);
    EXPECT_EQ(2048, Last().X);
    EXPECT_FALSE(m_Plotter.HasSelectedPoint());
    const size_t count = m_Messages.size();
    // With no point selected a key reports nothing, so the message count must not change.
    QTest::keyClick(&m_Plotter, Qt::Key_Up);
    EXPECT_EQ(count, m_Messages.size());
}

// Moving a point past its neighbour would break the x order and fill the table with garbage.
TEST_F(PlotterTest, MovedPointStaysBetweenItsNeighbours)
{
    Click(QPoint(130, CurveY(130)));
    Click(QPoint(139, CurveY(139)));
    ASSERT_EQ(132 * 16, m_Plotter.GetSelectedPointMinX());
    m_Plotter.MoveSelectedPoint(QPoint(0, 2048));
    // The requested x of 0 is held at pixel 132, two columns right of the neighbour at 130. Its
    // table column is (132 - 2) * 16 = 2080, the same as 132 * 16 - 32.
    EXPECT_EQ(2048u, m_Plotter.GetLut()[132 * 16 - 32]);
    m_Plotter.MoveSelectedPoint(QPoint(4095, 4095));
    const std::vector<uint32_t> lut = Lut();
    for (uint32_t v : lut)
    {
        ASSERT_LE(v, 4095u);
    }
    EXPECT_EQ(4095u, lut[4095]);
    // On the right the point stops at pixel 256, two before 258, and the end point keeps its 4095.
    EXPECT_EQ(4080u, lut[(256 - 2) * 16]);
}

TEST_F(PlotterTest, MovesReportThePointerInsideAndOutside)
{
    Move(QPoint(50, 60));
    EXPECT_EQ(PLOTTER_MSG_CURSOR, Last().Type);
    EXPECT_EQ(48 * 16, Last().X);
    EXPECT_EQ((257 - 60) * 16, Last().Y);
    Move(QPoint(-5, 60));
    EXPECT_EQ(PLOTTER_MSG_OUTSIDE, Last().Type);
    EXPECT_EQ(0, Last().X);
}

TEST_F(PlotterTest, DrawsTheCurveInBlack)
{
    Click(kAdded);
    QTest::mouseRelease(&m_Plotter, Qt::LeftButton);
    const QImage shot = m_Plotter.grab().toImage();
    EXPECT_TRUE(shot.save(QString(ZV_SCREENSHOT_DIR) + "/curvelut-plotter.png"));
    // The samples are multiples of 16, so each falls on a whole pixel column. Widget positions
    // match image positions only at a device pixel ratio of 1.
    for (int v = 64; v < 4032; v += 256)
    {
        const QPoint pixel = m_Plotter.ValueToPixel(QPoint(v, static_cast<int>(m_Plotter.GetLut()[v])));
        EXPECT_EQ(QColor(Qt::black), shot.pixelColor(pixel)) << v;
    }
    EXPECT_EQ(QColor(230, 230, 230), shot.pixelColor(64, 250));
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before any widget is created. The folder is made up front
    // because saving an image does not create it.
    QApplication application(argc, argv);
    QDir().mkpath(ZV_SCREENSHOT_DIR);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
