/*
 * Declares the Qt widget in which a lookup table is shaped, either by gamma, brightness and
 * contrast or by control points moved with mouse and keys. Table, points, selection and drag state
 * are members, so setters, input handlers and painting work on the same data. Listeners learn of
 * activity through SigPlotterChanged and fetch the numbers themselves with GetLut.
 */
#pragma once

#include "BezierCurve.h"

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QVector>
#include <QMetaType>
#include <QWidget>

#include <cstdint>
#include <map>
#include <vector>

enum PLOTTER_MSG_TYPE : int32_t
{
    PLOTTER_MSG_CURSOR = 1,
    PLOTTER_MSG_POINT = 3,
    PLOTTER_MSG_OUTSIDE = 5
};

struct PLOTTER_MSG
{
    int32_t Type;
    bool Valid;
    int32_t X;
    int32_t Y;
};
// Lets the struct travel inside a QVariant; the macro needs the complete type and has to stand
// outside any namespace.
Q_DECLARE_METATYPE(PLOTTER_MSG)

// The editor's curve: a 4096-entry 12-bit table drawn over a grid, with up to 14 inner control
// points of a free curve placed by mouse and keys. 16 table units per pixel.
class Plotter : public QWidget
{
    Q_OBJECT

public:
    // Must stay 1 << kLutBits: 12 bits give 4096 entries, with indices and values from 0 to 4095.
    static constexpr int32_t kLutSize = 4096;
    static constexpr int32_t kLutBits = 12;

    explicit Plotter(QWidget* pParent = nullptr);

    void InitPlotter();
    void ReleasePlotter();
    // The pointer is writable, and the camera test stores 5000 through it, so code that takes this
    // table cannot rely on entries of at most 4095.
    uint32_t* GetLut();
    void SetGamma(double dGamma);
    void SetBrightness(int32_t iBrightness);
    void SetContrast(int32_t iContrast);
    double GetGamma() const;
    int32_t GetBrightness() const;
    int32_t GetContrast() const;
    void RefreshFromLut();
    // Stays within the point's neighbour limits and the plot, so the x order always holds.
    void MoveSelectedPoint(const QPoint& value);
    bool HasSelectedPoint() const;
    int32_t GetSelectedPointMaxX() const;
    int32_t GetSelectedPointMinX() const;

    // QPoint holds integers, so values closer together than one pixel, such as 1000 and 1001, can
    // share a pixel and a round trip need not be exact.
    QPoint PixelToValue(const QPoint& pixel) const;
    QPoint ValueToPixel(const QPoint& value) const;

signals:
    void SigPlotterChanged(const PLOTTER_MSG& msg);

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    void __RecalcAutoLut();
    void __RecalcCurveLut();
    void __BuildCurvePolyline();
    void __RefreshPixmap();
    void __DrawGrid(QPainter& painter) const;
    void __DrawCurve(QPainter& painter) const;
    void __DrawCrossLines(QPainter& painter) const;
    void __DrawControlPoints(QPainter& painter) const;
    void __ResetEndPoints();
    void __RemoveInnerPoints();
    void __RemoveSelectedPoint();
    void __UpdateHoverMode(const QPoint& pos);
    bool __IsInHitEllipse(const QPoint& pos, const QPoint& point) const;
    bool __PickNearestPoint(const QPoint& pos);
    bool __AddPointAt(const QPoint& pos);
    void __SetDragLimits();
    void __DragSelectedPoint(const QPoint& pos);
    void __Emit(int32_t iType, bool bValid, const QPoint& pixel);
    void __EmitWhereAbouts(const QPoint& pos);
    QPoint __SelectedPoint() const;

    int32_t m_iGridX = 4;
    int32_t m_iGridY = 4;
    QRect m_PlotRect;
    // Two end points plus 14 inner ones make 16, the largest count CreateCurveLut accepts; it also
    // refuses equal or falling x.
    QVector<QPoint> m_Points;
    QPixmap m_Pixmap;
    int m_iSelected = -1;
    bool m_bRemoving = false;
    int m_iMinX = 0;
    int m_iMaxX = 0;
    QPoint m_GrabOffset;
    bool m_bPressed = false;
    int32_t m_iHoverMode = 0;
    CurveLut::CBezierCurve m_Curve;
    std::map<int, int> m_CurveHeight;
    QVector<QPoint> m_Polyline;
    int32_t m_iBrightness = 0;
    int32_t m_iContrast = 0;
    double m_dGamma = 1.0;
    std::vector<uint32_t> m_Lut;
};
