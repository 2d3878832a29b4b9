/*
 * Paints small images into a 4 x 3 target and compares its buffer with a table, pixel by pixel.
 * Frame turns picture rows into the bottom-up layout the drawing code takes, PaintImage composes
 * the result, and Pixels reads it back under the target's lock. Colours are cut to 24 bits on both
 * sides, so the alpha byte plays no part.
 */
#include <gtest/gtest.h>

#include <vector>

#include "childwindow/GdiDraw.h"
#include "childwindow/PaintTarget.h"

namespace {

// An image in the frames' layout from picture rows (top first) of {r, g, b} pixels.
QImage Frame(const std::vector<std::vector<QRgb>>& rows) {
    // Needs at least one row, and every row as wide as the first.
    const int h = int(rows.size()), w = int(rows[0].size());
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* line = image.scanLine(h - 1 - y);  // bottom row first
        for (int x = 0; x < w; ++x) {
            // Blue goes first although the format's name puts red first, so pixel() on this image
            // would show the two exchanged.
            line[3 * x] = qBlue(rows[y][x]);
            line[3 * x + 1] = qGreen(rows[y][x]);
            line[3 * x + 2] = qRed(rows[y][x]);
        }
    }
    return image;
}

std::vector<std::vector<QRgb>> Pixels(CPaintTarget& target) {
    auto lock = target.Lock();
    const QImage& buffer = target.Buffer();
    std::vector<std::vector<QRgb>> rows(buffer.height(), std::vector<QRgb>(buffer.width()));
    for (int y = 0; y < buffer.height(); ++y) {
        for (int x = 0; x < buffer.width(); ++x) {
            rows[y][x] = buffer.pixel(x, y) & 0xFFFFFF;
        }
    }
    return rows;
}

TEST(CGdiDraw, ComposesTheVisiblePixelsIntoTheBackBuffer) {
    const QRgb R = qRgb(255, 0, 0) & 0xFFFFFF, G = qRgb(0, 255, 0) & 0xFFFFFF, B = qRgb(0, 0, 255) & 0xFFFFFF;
    const QRgb W = qRgb(9, 8, 7) & 0xFFFFFF, K = qRgb(0, 0, 0) & 0xFFFFFF;
    const QRgb a = qRgb(1, 2, 3) & 0xFFFFFF, b = qRgb(4, 5, 6) & 0xFFFFFF;
    const QImage image = Frame({{R, G, a, b}, {B, W, b, a}});
    struct Case {
        const char* name;
        int type;
        bool nullImage;
        QRect destination, source;
        std::vector<std::vector<QRgb>> expected;  // 4 x 3 buffer, black before
    };
    // When doubled, the 2 x 2 source fills 4 x 4 pixels from x = 1, of which three columns and
    // three rows fit: a, a, b twice, then b, b, a. Shrinking 4 x 2 to 2 x 1 keeps columns 0 and 2
    // of the top row, R and a. A source reaching past the image is not clipped; nothing is drawn.
    const Case cases[] = {
        {"background only", PAINT_BACKGROUND, false, {}, {}, {{W, W, W, W}, {W, W, W, W}, {W, W, W, W}}},
        {"top rows first, pure red as red", PAINT_DIRECT, false, {0, 0, 4, 2}, {0, 0, 4, 2},
         {{R, G, a, b}, {B, W, b, a}, {K, K, K, K}}},
        {"sub-rectangle doubled", PAINT_DIRECT, false, {1, 0, 4, 4}, {2, 0, 2, 2},
         {{K, a, a, b}, {K, a, a, b}, {K, b, b, a}}},
        {"background around the image", PAINT_DOUBLE_BUFFERED, false, {1, 1, 2, 1}, {0, 1, 2, 1},
         {{W, W, W, W}, {W, B, W, W}, {W, W, W, W}}},
        {"shrunk by dropping", PAINT_DIRECT, false, {0, 0, 2, 1}, {0, 0, 4, 2}, {{R, a, K, K}, {K, K, K, K}, {K, K, K, K}}},
        {"null image direct", PAINT_DIRECT, true, {0, 0, 4, 2}, {0, 0, 4, 2}, {{K, K, K, K}, {K, K, K, K}, {K, K, K, K}}},
        {"null image buffered", PAINT_DOUBLE_BUFFERED, true, {0, 0, 4, 2}, {0, 0, 4, 2},
         {{W, W, W, W}, {W, W, W, W}, {W, W, W, W}}},
        {"unknown type", 4, false, {0, 0, 4, 2}, {0, 0, 4, 2}, {{K, K, K, K}, {K, K, K, K}, {K, K, K, K}}},
        {"source outside the image", PAINT_DIRECT, false, {0, 0, 4, 2}, {2, 0, 4, 2},
         {{K, K, K, K}, {K, K, K, K}, {K, K, K, K}}},
    };
    for (const Case& c : cases) {
        CPaintTarget target;
        target.Resize(QSize(4, 3));
        DRAW_PARAM param;
        param.Destination = c.destination;
        param.Source = c.source;
        // These make up the background colour W.
        param.Red = 9, param.Green = 8, param.Blue = 7;
        CGdiDraw::PaintImage(&target, param, c.nullImage ? QImage() : image, c.type);
        EXPECT_EQ(c.expected, Pixels(target)) << c.name;
    }
    CGdiDraw::PaintImage(nullptr, DRAW_PARAM(), image, PAINT_DIRECT);  // logged, nothing else
}

}  // namespace
