// Puts one bottom-up blue-green-red image into an image window's back buffer, on the drawing
// thread: the visible source pixels stretched over the destination by dropping or repeating rows
// and columns, as the window's live view has always drawn them.
#pragma once

#include <QImage>

#include "childwindow/DrawThread.h"

class CPaintTarget;

enum PAINT_TYPE { PAINT_DIRECT = 1, PAINT_DOUBLE_BUFFERED = 2, PAINT_BACKGROUND = 3 };

class CGdiDraw {
public:
    // image: 24 bits per pixel, blue, green, red, rows padded to 4 bytes, bottom row first.
    static void PaintImage(CPaintTarget* target, const DRAW_PARAM& param, const QImage& image, int type);

protected:
    static void _PaintImageDirect(QImage& buffer, const DRAW_PARAM& param, const QImage& image);
    static void _PaintImageDoubleBuffering(QImage& buffer, const DRAW_PARAM& param, const QImage& image);
    static void _PaintBackground(QImage& buffer, const DRAW_PARAM& param);
};
