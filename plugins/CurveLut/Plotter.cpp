/*
 * Turns either three parameters or a set of draggable points into a look-up table and draws the
 * result. The parameter setters go through __RecalcAutoLut, which drops the inner points; mouse,
 * key and coordinate edits go through __RecalcCurveLut, which rebuilds the table from the points.
 * Both paths then renew the polyline and the off-screen pixmap that paintEvent copies. Points are
 * stored in pixels and converted to table units at 16 per pixel. InitPlotter has to run first,
 * when the widget already has its final size.
 */
#include "Plotter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <algorithm>

namespace {

constexpr int kUnitsPerPixel = 16;
// Counts the two fixed end points as well as the inner ones.
constexpr int kMaxPoints = CurveLut::CBezierCurve::kMaxPoints;
constexpr int kEllipseHalfWidth = 8;
constexpr int kEllipseHalfHeight = 32;
constexpr int kCurveBand = 32;
// Pixels kept free between neighbouring points, so that their x values stay strictly ascending.
constexpr int kPointLimitGap = 2;
const QColor kGridColour(230, 230, 230);

} // namespace

Plotter::Plotter(QWidget* pParent)
    : QWidget(pParent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is down, and the hover mode that
    // mousePressEvent depends on would never be set beforehand.
    setMouseTracking(true);
}

void Plotter::InitPlotter()
{
    m_iGridX = 4;
    m_iGridY = 4;
    m_iBrightness = 0;
    m_iContrast = 0;
    m_dGamma = 1.0;
    // The table is sized before __RecalcAutoLut runs, because CreateAutoLut receives only a raw
    // pointer to it.
    m_Lut.assign(kLutSize, 0);
    // Taken from the widget's current size. A widget 260 pixels wide gives a plot of 256 pixels,
    // one for each 16 table entries.
    m_PlotRect = QRect(2, 2, width() - 4, height() - 4);
    m_bPressed = false;
    m_iSelected = -1;
    m_iHoverMode = 0;
    __ResetEndPoints();
    __RecalcAutoLut();
}

void Plotter::ReleasePlotter()
{
    m_Lut.clear();
    m_Points.clear();
    m_PlotRect = QRect();
    m_iSelected = -1;
}

// Callers may write through this pointer, but have to call RefreshFromLut afterwards to bring the
// drawing up to date. ReleasePlotter invalidates it.
uint32_t* Plotter::GetLut()
{
    return m_Lut.data();
}

void Plotter::SetGamma(double dGamma)
{
    m_dGamma = dGamma;
    __RecalcAutoLut();
}

void Plotter::SetBrightness(int32_t iBrightness)
{
    m_iBrightness = iBrightness;
    __RecalcAutoLut();
}

void Plotter::SetContrast(int32_t iContrast)
{
    m_iContrast = iContrast;
    __RecalcAutoLut();
}

double Plotter::GetGamma() const
{
    return m_dGamma;
}

int32_t Plotter::GetBrightness() const
{
    return m_iBrightness;
}

int32_t Plotter::GetContrast() const
{
    return m_iContrast;
}

// Shows a table that was written from outside. The inner points go because the new table does not
// derive from them.
void Plotter::RefreshFromLut()
{
    __RemoveInnerPoints();
    __BuildCurvePolyline();
    __RefreshPixmap();
}

// Takes table units, and rounds them down to whole pixels: 1000 >> 4 is 62, which reads back as 62
// * 16 = 992. It emits no signal, so the caller does not get its own change reported back.
void Plotter::MoveSelectedPoint(const QPoint& value)
{
    if (m_iSelected < 0)
    {
        return;
    }
    const QPoint target = ValueToPixel(value);
    QPoint& point = m_Points[m_iSelected];
    // Neighbours closer than the limit gap leave no room: the point keeps its x.
    if (m_iMinX <= m_iMaxX)
    {
        point.setX(std::clamp(target.x(), m_iMinX, m_iMaxX));
    }
    point.setY(std::clamp(target.y(), m_PlotRect.top(), m_PlotRect.bottom()));
    __RecalcCurveLut();
    __BuildCurvePolyline();
    __RefreshPixmap();
}

bool Plotter::HasSelectedPoint() const
{
    return m_iSelected >= 0;
}

int32_t Plotter::GetSelectedPointMaxX() const
{
    return m_iMaxX * kUnitsPerPixel;
}

int32_t Plotter::GetSelectedPointMinX() const
{
    return m_iMinX * kUnitsPerPixel;
}

// Positions outside the plot are clamped to its edge, and y is flipped because pixels grow
// downwards. With a plot 256 pixels wide the largest x is 255 * 16 = 4080, so 4095 is reached only
// by the fixed end point in __RecalcCurveLut.
QPoint Plotter::PixelToValue(const QPoint& pixel) const
{
    int x = (pixel.x() - m_PlotRect.left()) * kUnitsPerPixel;
    if (pixel.x() < m_PlotRect.left())
    {
        x = 0;
    }
    else if (pixel.x() > m_PlotRect.right())
    {
        x = (m_PlotRect.width() - 1) * kUnitsPerPixel;
    }
    int y = (m_PlotRect.bottom() - pixel.y()) * kUnitsPerPixel;
    if (pixel.y() < m_PlotRect.top())
    {
        y = (m_PlotRect.height() - 1) * kUnitsPerPixel;
    }
    else if (pixel.y() > m_PlotRect.bottom())
    {
        y = 0;
    }
    return QPoint(x, y);
}

QPoint Plotter::ValueToPixel(const QPoint& value) const
{
    return QPoint(m_PlotRect.left() + (value.x() >> 4), m_PlotRect.bottom() - (value.y() >> 4));
}

void Plotter::__RecalcAutoLut()
{
    // On failure the points and the drawing stay as they were, though the setter has already
    // stored the new parameter.
    if (m_Curve.CreateAutoLut(m_iBrightness, m_iContrast, m_dGamma, kLutBits, m_Lut.data()) != 0)
    {
        return;
    }
    __RemoveInnerPoints();
    __BuildCurvePolyline();
    __RefreshPixmap();
}

// A refused curve (never expected, the points keep their x order) leaves the table as it was.
void Plotter::__RecalcCurveLut()
{
    CurveLut::LUT_POINT points[kMaxPoints];
    int count = 0;
    // The ends are written as exact table corners instead of being converted from pixels, which
    // could not express 4095. The array cannot overflow, since __AddPointAt refuses a point once
    // kMaxPoints is reached, ends included.
    points[count++] = {0, 0};
    for (int i = 1; i + 1 < m_Points.size(); ++i)
    {
        // A point dragged out of range is left out at once, so the curve already shows the effect
        // of removing it while the button is still down.
        if (i == m_iSelected && m_bRemoving)
        {
            continue;
        }
        const QPoint value = PixelToValue(m_Points[i]);
        points[count++] = {value.x(), value.y()};
    }
    points[count++] = {kLutSize - 1, kLutSize - 1};
    m_Curve.CreateCurveLut(points, count, kLutBits, m_Lut.data());
}

void Plotter::__BuildCurvePolyline()
{
    m_Polyline.clear();
    m_CurveHeight.clear();
    if (m_Lut.empty())
    {
        return;
    }
    // One sample per pixel column: entries 0, 16, 32 and so on up to 4080. The height map lets
    // __UpdateHoverMode find the curve at a given x.
    for (int v = 0; v < kLutSize; v += kUnitsPerPixel)
    {
        const QPoint pixel = ValueToPixel(QPoint(v, static_cast<int>(m_Lut[v])));
        m_Polyline.append(pixel);
        m_CurveHeight[pixel.x()] = pixel.y();
    }
    // Closes the line at the upper right end point; it is not added to the height map.
    m_Polyline.append(QPoint(width() - 2, 2));
}

// Has to be called after any change to points, selection or polyline, because paintEvent only
// copies the finished pixmap.
void Plotter::__RefreshPixmap()
{
    m_Pixmap = QPixmap(size());
    m_Pixmap.fill(palette().color(backgroundRole()));
    QPainter painter(&m_Pixmap);
    __DrawGrid(painter);
    __DrawCurve(painter);
    if (!(m_iSelected >= 0 && m_bRemoving))
    {
        __DrawCrossLines(painter);
    }
    __DrawControlPoints(painter);
    update();
}

void Plotter::__DrawGrid(QPainter& painter) const
{
    const QRect rect(0, 0, width(), height());
    if (rect.isEmpty())
    {
        return;
    }
    painter.setPen(kGridColour);
    for (int i = 0; i <= m_iGridX; ++i)
    {
        // Multiplying before dividing spreads the rounding: at width 260 and 4 divisions the lines
        // fall at 0, 64, 129, 194 and 259.
        const int x = rect.left() + (rect.width() - 1) * i / m_iGridX;
        painter.drawLine(x, rect.top(), x, rect.bottom());
    }
    for (int j = 0; j <= m_iGridY; ++j)
    {
        const int y = rect.bottom() - (rect.height() - 1) * j / m_iGridY;
        painter.drawLine(rect.left(), y, rect.right(), y);
    }
    QVector<QPoint> diagonal;
    for (int k = 0; k < 256; ++k)
    {
        diagonal.append(QPoint(k, rect.bottom() - k));
    }
    painter.drawPolyline(diagonal.data(), diagonal.size());
    // An outlined rectangle covers one pixel more than its size, so it is shrunk to keep the right
    // and bottom edges inside the widget.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

void Plotter::__DrawCurve(QPainter& painter) const
{
    painter.setPen(Qt::black);
    painter.drawPolyline(m_Polyline.data(), m_Polyline.size());
}

void Plotter::__DrawCrossLines(QPainter& painter) const
{
    if (!m_bPressed || m_iSelected < 0)
    {
        return;
    }
    const QPoint point = m_Points[m_iSelected];
    painter.setPen(kGridColour);
    painter.drawLine(point.x(), m_PlotRect.top(), point.x(), m_PlotRect.bottom());
    painter.drawLine(m_PlotRect.left(), point.y(), m_PlotRect.right(), point.y());
}

void Plotter::__DrawControlPoints(QPainter& painter) const
{
    painter.setPen(Qt::black);
    for (int i = 0; i < m_Points.size(); ++i)
    {
        const bool bSelected = i == m_iSelected;
        if (bSelected && m_bRemoving)
        {
            continue;
        }
        painter.setBrush(bSelected ? Qt::black : Qt::white);
        painter.drawRect(m_Points[i].x() - 2, m_Points[i].y() - 2, 4, 4);
    }
    painter.setBrush(Qt::NoBrush);
}

void Plotter::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.drawPixmap(0, 0, m_Pixmap);
    // Drawn on the widget and not into the pixmap, so a focus change needs no rebuild.
    if (hasFocus())
    {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = palette().dark().color();
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
}

void Plotter::__ResetEndPoints()
{
    // Pixel positions for drawing and for bounding the inner points. The upper right one lies one
    // pixel past the plot's right edge, which leaves the last column free for the curve.
    m_Points = {QPoint(2, height() - 2), QPoint(width() - 2, 2)};
}

void Plotter::__RemoveInnerPoints()
{
    if (m_Points.size() > 2)
    {
        m_Points.erase(m_Points.begin() + 1, m_Points.end() - 1);
    }
    // The selection is an index into m_Points, so it must be cleared when the points around it go.
    m_iSelected = -1;
    m_bRemoving = false;
}

// Needs a valid selection; both callers check for one first.
void Plotter::__RemoveSelectedPoint()
{
    m_Points.remove(m_iSelected);
    m_iSelected = -1;
    m_bRemoving = false;
}

// Scales each distance by its half axis, then tests against the unit circle. An offset of (4, 16)
// gives 0.25 + 0.25 = 0.5 and hits; (8, 8) gives 1 + 0.0625 and misses. The cast to double
// prevents integer division from flattening small offsets to 0.
bool Plotter::__IsInHitEllipse(const QPoint& pos, const QPoint& point) const
{
    const double dx = static_cast<double>(pos.x() - point.x()) / kEllipseHalfWidth;
    const double dy = static_cast<double>(pos.y() - point.y()) / kEllipseHalfHeight;
    return dx * dx + dy * dy <= 1.0;
}

// Decides what the next press will do: 1 picks a point, 2 adds one, 0 does neither. Points are
// tested before the curve, since they lie on or near it and would otherwise be hidden by its band.
// The end points are skipped and so cannot be grabbed.
void Plotter::__UpdateHoverMode(const QPoint& pos)
{
    for (int i = 1; i + 1 < m_Points.size(); ++i)
    {
        if (__IsInHitEllipse(pos, m_Points[i]))
        {
            setCursor(Qt::SizeAllCursor);
            m_iHoverMode = 1;
            return;
        }
    }
    const auto it = m_CurveHeight.find(pos.x());
    const int c = it == m_CurveHeight.end() ? 0 : it->second;
    if (c - kCurveBand < pos.y() && pos.y() < c + kCurveBand)
    {
        setCursor(Qt::CrossCursor);
        m_iHoverMode = 2;
        return;
    }
    setCursor(Qt::ArrowCursor);
    m_iHoverMode = 0;
}

// Where hit ellipses overlap, the smaller horizontal distance wins: for points at x 100 and 106, a
// press at 104 takes the second. On a tie the left one stays. The start value of 256 exceeds any
// distance inside an ellipse.
bool Plotter::__PickNearestPoint(const QPoint& pos)
{
    int iBest = 256;
    int iFound = -1;
    for (int i = 1; i + 1 < m_Points.size(); ++i)
    {
        const int distance = std::abs(pos.x() - m_Points[i].x());
        if (__IsInHitEllipse(pos, m_Points[i]) && distance < iBest)
        {
            iBest = distance;
            iFound = i;
        }
    }
    if (iFound < 0)
    {
        return false;
    }
    m_iSelected = iFound;
    // Remembered so that the point does not jump to the cursor when the drag starts.
    m_GrabOffset = pos - m_Points[iFound];
    __SetDragLimits();
    return true;
}

bool Plotter::__AddPointAt(const QPoint& pos)
{
    // Staying strictly between the end points guarantees the new point a neighbour on both sides,
    // which __SetDragLimits indexes without checking.
    if (m_Points.size() >= kMaxPoints || pos.x() <= m_Points.front().x() || pos.x() >= m_Points.back().x())
    {
        return false;
    }
    // Inserting by x keeps m_Points sorted, as the curve calculation and the drag limits require.
    const auto it = std::upper_bound(m_Points.begin(), m_Points.end(), pos,
                                     [](const QPoint& a, const QPoint& b) { return a.x() < b.x(); });
    const int index = static_cast<int>(it - m_Points.begin());
    m_Points.insert(index, pos);
    m_iSelected = index;
    m_GrabOffset = QPoint(0, 0);
    __SetDragLimits();
    return true;
}

// Neighbours at x 50 and 100 allow 52 to 98. If they are less than 4 pixels apart the minimum
// exceeds the maximum, and no x is in range.
void Plotter::__SetDragLimits()
{
    m_iMaxX = m_Points[m_iSelected + 1].x() - kPointLimitGap;
    m_iMinX = m_Points[m_iSelected - 1].x() + kPointLimitGap;
    m_bRemoving = false;
}

void Plotter::__DragSelectedPoint(const QPoint& pos)
{
    const QPoint target = pos - m_GrabOffset;
    if (!m_PlotRect.contains(target) || target.x() < m_iMinX || target.x() > m_iMaxX)
    {
        // The point keeps its last accepted position and is only marked. Dragging back into range
        // clears the mark; releasing the button deletes the point.
        m_bRemoving = true;
        return;
    }
    m_Points[m_iSelected] = target;
    m_bRemoving = false;
}

QPoint Plotter::__SelectedPoint() const
{
    return m_Points[m_iSelected];
}

void Plotter::__Emit(int32_t iType, bool bValid, const QPoint& pixel)
{
    const QPoint value = PixelToValue(pixel);
    // Receivers get table units, not pixels. bValid is false while the point is marked for
    // removal.
    emit SigPlotterChanged(PLOTTER_MSG{iType, bValid, value.x(), value.y()});
}

void Plotter::__EmitWhereAbouts(const QPoint& pos)
{
    __Emit(rect().contains(pos) ? PLOTTER_MSG_CURSOR : PLOTTER_MSG_OUTSIDE, true, pos);
}

// Only a press that picks or adds a point redraws the free curve: a click beside the curve must
// not throw away a table that was loaded or computed from the parameters.
void Plotter::mousePressEvent(QMouseEvent* pEvent)
{
    m_bPressed = true;
    m_iSelected = -1;
    bool bChosen = false;
    if (m_iHoverMode == 1)
    {
        bChosen = __PickNearestPoint(pEvent->pos());
    }
    else if (m_iHoverMode == 2)
    {
        bChosen = __AddPointAt(pEvent->pos());
    }
    if (bChosen)
    {
        setCursor(Qt::CrossCursor);
        __RecalcCurveLut();
        __BuildCurvePolyline();
        __Emit(PLOTTER_MSG_POINT, true, __SelectedPoint());
    }
    else
    {
        __Emit(PLOTTER_MSG_CURSOR, true, pEvent->pos());
    }
    __RefreshPixmap();
}

void Plotter::mouseReleaseEvent(QMouseEvent* pEvent)
{
    m_bPressed = false;
    setCursor(Qt::ArrowCursor);
    // No recalculation is needed here, because the last drag step already computed the table
    // without this point. A point that is not removed stays selected for the arrow keys and
    // MoveSelectedPoint.
    if (m_iSelected >= 0 && m_bRemoving)
    {
        __RemoveSelectedPoint();
        __EmitWhereAbouts(pEvent->pos());
    }
    __RefreshPixmap();
}

void Plotter::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (m_iSelected < 0)
    {
        __UpdateHoverMode(pEvent->pos());
        __EmitWhereAbouts(pEvent->pos());
        return;
    }
    // With a selected point and no left button down, only the cursor shape and hover mode change;
    // no position message is sent.
    if (!(pEvent->buttons() & Qt::LeftButton))
    {
        __UpdateHoverMode(pEvent->pos());
        return;
    }
    __DragSelectedPoint(pEvent->pos());
    __Emit(PLOTTER_MSG_POINT, !m_bRemoving, __SelectedPoint());
    __RecalcCurveLut();
    __BuildCurvePolyline();
    __RefreshPixmap();
}

void Plotter::keyPressEvent(QKeyEvent* pEvent)
{
    if (m_iSelected < 0)
    {
        return;
    }
    QPoint& point = m_Points[m_iSelected];
    const auto stepX = [&](int d) {
        // The limits are exclusive here, so keys stop one pixel short of where a drag can reach.
        // One step is 16 table units.
        if (m_iMinX < point.x() + d && point.x() + d < m_iMaxX)
        {
            point.rx() += d;
        }
    };
    const auto stepY = [&](int d) {
        if (m_PlotRect.contains(QPoint(point.x(), point.y() + d)))
        {
            point.ry() += d;
        }
    };
    switch (pEvent->key())
    {
    case Qt::Key_Delete:
    {
        // Copied first, because point refers to the element that __RemoveSelectedPoint erases.
        const QPoint removed = point;
        __RemoveSelectedPoint();
        __Emit(PLOTTER_MSG_OUTSIDE, true, removed);
        break;
    }
    case Qt::Key_Left:
        stepX(-1);
        __Emit(PLOTTER_MSG_POINT, true, point);
        break;
    case Qt::Key_Right:
        stepX(1);
        __Emit(PLOTTER_MSG_POINT, true, point);
        break;
    case Qt::Key_Up:
        stepY(-1);
        __Emit(PLOTTER_MSG_POINT, true, point);
        break;
    case Qt::Key_Down:
        stepY(1);
        __Emit(PLOTTER_MSG_POINT, true, point);
        break;
    default:
        // The base class ignores the event, which passes it on to the parent widget.
        QWidget::keyPressEvent(pEvent);
        break;
    }
    __RecalcCurveLut();
    __BuildCurvePolyline();
    __RefreshPixmap();
}
