// The widget an image window shows its picture in, and the owner of its zoom and scroll geometry.
// It paints nothing itself: it works out which whole image pixels are in view and where they go
// in the window, and hands both rectangles to its subclass through SetDrawingGeometry.
#pragma once

#include <QLabel>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "childwindow/DragTracker.h"

enum ZOOM_STYLE : int32_t { ZOOM_FIT_SIZE = 1, ZOOM_REAL_SIZE = 2, ZOOM_CUSTOM = 3 };

class CResizeWindow : public QLabel {
    Q_OBJECT
public:
    // The state of one image window as the status bar and the zoom box need it; nValidMask says
    // which fields the receiver may use: -1 all, 1 only the title, 0 none.
    struct INTER_STATE {
        QString strTitle;
        int32_t nZoomRatio = 100;
        double dDispFps = 0;
        double dAcqFps = 0;
        size_t nFrameCount = 0;
        uint64_t nIncompleteFrames = 0;
        int32_t emZoomStyle = ZOOM_CUSTOM;
        CResizeWindow* pResizeWindow = nullptr;
        int32_t nValidMask = 0;
    };

    explicit CResizeWindow(QWidget* parent);
    ~CResizeWindow() override;

    void SetCurrentWindow(bool current) { m_currentWindow = current; }
    bool IsCurrentWindow() const { return m_currentWindow; }
    double GetZoomPercent() const { return m_zoomPercent; }
    ZOOM_STYLE GetZoomStyle() const { return m_zoomStyle; }
    QRectF GetImageArea() const { return m_imageArea; }
    QRect GetDestination() const { return m_destination; }
    QRect GetSource() const { return m_source; }

signals:
    void SigZoomImage(int nZoomRatio);
    void SigZoomImage(ZOOM_STYLE emZoomStyle);
    void SigPixelPosChanged(QPoint position, void* window);
    void SigPixelValueChanged(QRgb value, void* window);
    void SigDstRectPositionChanged(QPoint position);
    void SigDstRectChanged(QSize size);
    void SigWindowSizeChanged(QSize size);

public slots:
    void SlotZoomImage(int nZoomRatio);
    void SlotZoomImage(ZOOM_STYLE emZoomStyle);
    void SlotSetDstRectPosition(QPoint position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The visible part of the image changed: destination in the window, source in image pixels.
    virtual void SetDrawingGeometry(const QRect& destination, const QRect& source);

    void _InitDrawingArea(ZOOM_STYLE style, int imageWidth, int imageHeight, int windowWidth, int windowHeight,
                          double* zoomPercent);
    void _ZoomImage(ZOOM_STYLE style);
    // The image size the geometry is worked out for; (-1, -1) until the first image.
    void _SetImageSize(int width, int height) {
        m_imageWidth = width;
        m_imageHeight = height;
    }
    void _SetZoomPercent(double percent) { m_zoomPercent = percent; }
    int _GetImageWidth() const { return m_imageWidth; }
    int _GetImageHeight() const { return m_imageHeight; }
    // Read and cleared by the acquisition window, which then refreshes the pixel read-out.
    bool _TakeWheelZoomed() {
        const bool zoomed = m_wheelZoomed;
        m_wheelZoomed = false;
        return zoomed;
    }

    // The zoom step: the image point under the anchor stays under it; the percent is already set.
    void __ZoomAt(int imageWidth, int imageHeight, const QPoint& anchor, double factor);
    void __MoveImage(int dx, int dy, const QRect& bound);

private:
    // Destination and source of the area as it lies in the widget, handed to the subclass and stored.
    void __ApplyArea(const QRectF& area);
    void __EmitAreaSignals();
    // The factor from the old to the new percent; 1 when the old one is not usable.
    static double __Factor(double newPercent, double oldPercent);
    QPoint __Center() const;

    double m_zoomPercent = 100;
    CDragTracker m_drag;
    ZOOM_STYLE m_zoomStyle = ZOOM_FIT_SIZE;
    QRectF m_imageArea{0, 0, 0, 0};
    bool m_wheelZoomed = false;
    int m_imageWidth = -1;
    int m_imageHeight = -1;
    QRect m_destination;  // null until the first geometry
    QRect m_source;
    bool m_currentWindow = true;
};

Q_DECLARE_METATYPE(ZOOM_STYLE)
Q_DECLARE_METATYPE(CResizeWindow::INTER_STATE)
