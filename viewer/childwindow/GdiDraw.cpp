/*
 * Composes a picture into a window's back buffer in one of three ways, then asks the target to
 * present it. The double-buffered way is the background fill followed by the direct way, so both
 * share one scaling loop. The buffer is changed only while the object returned by the target's
 * Lock is alive, and that ends before the present request.
 */
#include "childwindow/GdiDraw.h"

#include "childwindow/PaintTarget.h"
#include "mainwindow/Diagnostics.h"

void CGdiDraw::PaintImage(CPaintTarget* target, const DRAW_PARAM& param, const QImage& image, int type) {
    if (target == nullptr) {
        ZV_WARNING << "Invalid parameter";
        return;
    }
    {
        auto lock = target->Lock();
        QImage& buffer = target->Buffer();
        switch (type) {
        case PAINT_DIRECT:
            _PaintImageDirect(buffer, param, image);
            break;
        case PAINT_DOUBLE_BUFFERED:
            _PaintImageDoubleBuffering(buffer, param, image);
            break;
        case PAINT_BACKGROUND:
            _PaintBackground(buffer, param);
            break;
        default:
            ZV_WARNING << "Unknown type of drawing";
            return;
        }
    }
    target->RequestPresent();
}

void CGdiDraw::_PaintImageDirect(QImage& buffer, const DRAW_PARAM& param, const QImage& image) {
    if (image.isNull()) {
        ZV_WARNING << "Null image";
        return;
    }
    const QRect& dst = param.Destination;
    const QRect& src = param.Source;
    // The source must lie wholly inside the image, because the loops below index its bytes without
    // further checks.
    if (dst.isEmpty() || src.isEmpty() || buffer.isNull() || !image.rect().contains(src)) {
        ZV_WARNING << "Invalid parameter";
        return;
    }
    // Only the loop range is clipped. Source positions still count from dst, so a destination
    // partly outside the buffer keeps its scale and alignment.
    const QRect clipped = dst & buffer.rect();
    const int stride = image.bytesPerLine();
    const uchar* bits = image.constBits();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        // Nearest source row and column: rows and columns are dropped or repeated.
        const int sy = src.top() + static_cast<int>(int64_t(y - dst.top()) * src.height() / dst.height());
        // Turns a row counted from the top into a memory row: 50 source rows over 100 window rows
        // give sy 49 at offset 99, which is memory row 0 of a 50-row image.
        const uchar* row = bits + int64_t(image.height() - 1 - sy) * stride;
        QRgb* out = reinterpret_cast<QRgb*>(buffer.scanLine(y));
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const int sx = src.left() + static_cast<int>(int64_t(x - dst.left()) * src.width() / dst.width());
            const uchar* p = row + 3 * sx;
            out[x] = qRgb(p[2], p[1], p[0]);
        }
    }
}

void CGdiDraw::_PaintImageDoubleBuffering(QImage& buffer, const DRAW_PARAM& param, const QImage& image) {
    // The fill covers what the destination leaves free; without an image it is the whole result.
    _PaintBackground(buffer, param);
    if (!image.isNull()) {
        _PaintImageDirect(buffer, param, image);
    }
}

void CGdiDraw::_PaintBackground(QImage& buffer, const DRAW_PARAM& param) {
    buffer.fill(qRgb(param.Red, param.Green, param.Blue));
}
