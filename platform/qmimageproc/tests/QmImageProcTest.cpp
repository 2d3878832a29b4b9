#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qmimageproc/QmImageProc.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(QmRawToRgb24, GreyRowsGoBottomUpWithZeroPadding) {
    const Bytes src = {1, 2, 3, 4, 5, 6};  // 3 x 2
    struct Case {
        uint8_t flip;
        Bytes expected;
    };
    const Case cases[] = {
        {1, {4, 4, 4, 5, 5, 5, 6, 6, 6, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0}},
        {0, {1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0, 4, 4, 4, 5, 5, 5, 6, 6, 6, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes dst(24, 0xAA);
        ASSERT_EQ(0, QmRawToRgb24(src.data(), dst.data(), 3, 2, 0, QM_BAYER_NONE, c.flip));
        EXPECT_EQ(c.expected, dst) << "flip " << int(c.flip);
    }
}

TEST(QmRawToRgb24, OddWidthFillsExactlyItsPaddedStride) {
    EXPECT_EQ(3004u, QmRgb24Stride(1001));
    const Bytes src(1001 * 2, 7);
    Bytes dst(3004 * 2);  // no slack: a write past the padded rows is caught by the sanitizers
    ASSERT_EQ(0, QmRawToRgb24(src.data(), dst.data(), 1001, 2, 0, QM_BAYER_NONE, 1));
    EXPECT_EQ(7, dst[3002]);
    EXPECT_EQ(0, dst[3003]);
}

// Colour of the mosaic site (x, y) for a layout: 0 blue, 1 green, 2 red.
int SiteColour(int layout, int x, int y) {
    static const int kFirstTwo[5][4] = {{}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}, {0, 1, 1, 2}};
    return kFirstTwo[layout][(y & 1) * 2 + (x & 1)];
}

Bytes Mosaic(int layout, int width, int height, const uint8_t bgr[3]) {
    Bytes raw(width * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            raw[y * width + x] = bgr[SiteColour(layout, x, y)];
        }
    }
    return raw;
}

TEST(QmRawToRgb24, UniformMosaicGivesUniformColourInEveryLayout) {
    const uint8_t bgr[3] = {30, 100, 200};
    for (int layout = QM_BAYER_RG; layout <= QM_BAYER_BG; ++layout) {
        for (const auto& size : {std::pair<int, int>{5, 3}, {2, 2}, {8, 6}}) {
            const int w = size.first, h = size.second;
            const Bytes raw = Mosaic(layout, w, h, bgr);
            const size_t stride = QmRgb24Stride(w);
            Bytes dst(stride * h);
            ASSERT_EQ(0, QmRawToRgb24(raw.data(), dst.data(), w, h, 0, layout, 1));
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const uint8_t* p = &dst[y * stride + 3 * x];
                    ASSERT_EQ((std::vector<int>{30, 100, 200}), (std::vector<int>{p[0], p[1], p[2]}))
                        << "layout " << layout << " size " << w << "x" << h << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(QmRawToRgb24, InteriorSitesAverageTheirSameColourNeighbours) {
    // RG layout, 4 x 4, every sample distinct. Rows top-down (flip off).
    const Bytes raw = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    Bytes dst(QmRgb24Stride(4) * 4);
    ASSERT_EQ(0, QmRawToRgb24(raw.data(), dst.data(), 4, 4, 0, QM_BAYER_RG, 0));
    auto pixel = [&](int x, int y) {
        const uint8_t* p = &dst[y * QmRgb24Stride(4) + 3 * x];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    struct Case {
        int x, y;
        std::vector<int> bgr;
    };
    const Case cases[] = {
        {1, 1, {60, (50 + 70 + 20 + 100 + 2) / 4, (10 + 30 + 90 + 110 + 2) / 4}},  // blue site
        {2, 2, {(60 + 80 + 140 + 160 + 2) / 4, (100 + 120 + 70 + 150 + 2) / 4, 110}},  // red site
        {2, 1, {(60 + 80 + 1) / 2, 70, (30 + 110 + 1) / 2}},                              // green, blue row
        {1, 2, {(60 + 140 + 1) / 2, 100, (90 + 110 + 1) / 2}},                            // green, red row
        {0, 0, {60, (20 + 20 + 50 + 50 + 2) / 4, 10}},                                    // mirrored corner
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.bgr, pixel(c.x, c.y)) << c.x << "," << c.y;
    }
}

// Grey rows of every length the wide path splits differently (short, one step, steps of 64 and
// of 32 pixels, an overlapping last step), rows whose output starts at every alignment, and an
// image past the size from which rows are streamed past the caches.
TEST(QmRawToRgb24, GreyImagesMatchPixelByPixel) {
    struct Case {
        uint32_t width, height;
    };
    const Case cases[] = {{16, 2}, {32, 2}, {33, 2}, {37, 5}, {64, 3}, {101, 7}, {127, 9}, {160, 4},
                          {1001, 33}, {4099, 2800}};
    for (const Case& c : cases) {
        Bytes src(size_t(c.width) * c.height);
        for (size_t i = 0; i < src.size(); ++i) {
            src[i] = static_cast<uint8_t>(i * 7 + i / 251);
        }
        const size_t stride = QmRgb24Stride(c.width);
        for (const uint8_t flip : {0, 1}) {
            Bytes dst(stride * c.height, 0xAA);
            ASSERT_EQ(0, QmRawToRgb24(src.data(), dst.data(), c.width, c.height, 0, QM_BAYER_NONE, flip));
            for (uint32_t y = 0; y < c.height; ++y) {
                const uint8_t* row = &dst[(flip ? c.height - 1 - y : y) * stride];
                for (uint32_t x = 0; x < c.width; ++x) {
                    const uint8_t grey = src[size_t(y) * c.width + x];
                    const uint8_t* p = row + 3 * x;
                    ASSERT_TRUE(p[0] == grey && p[1] == grey && p[2] == grey)
                        << c.width << "x" << c.height << " flip " << int(flip) << " at " << x << "," << y;
                }
                for (size_t pad = 3 * c.width; pad < stride; ++pad) {
                    ASSERT_EQ(0, row[pad]) << c.width << "x" << c.height << " row " << y;
                }
            }
        }
    }
}

// Bilinear interpolation as its definition reads: each missing colour is the rounded mean of the
// nearest sites of that colour, rows and columns mirrored at the borders.
std::vector<int> ReferencePixel(const Bytes& raw, int layout, int w, int h, int x, int y) {
    auto at = [&](int xx, int yy) {
        xx = xx < 0 ? 1 : xx >= w ? w - 2 : xx;
        yy = yy < 0 ? 1 : yy >= h ? h - 2 : yy;
        return std::pair<int, int>{raw[yy * w + xx], SiteColour(layout, xx, yy)};
    };
    std::vector<int> sum(3, 0), count(3, 0);
    const int own = SiteColour(layout, x, y);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            // Green sites take their green only; the other colours come from the nearest ring.
            const auto [value, colour] = at(x + dx, y + dy);
            const bool near = dx == 0 || dy == 0;
            if ((dx == 0 && dy == 0) || colour == own) {
                continue;
            }
            if (colour == 1 && !near) {
                continue;
            }
            sum[colour] += value;
            ++count[colour];
        }
    }
    std::vector<int> bgr(3);
    for (int c = 0; c < 3; ++c) {
        bgr[c] = c == own ? raw[y * w + x] : (sum[c] + count[c] / 2) / count[c];
    }
    return bgr;
}

TEST(QmRawToRgb24, WideRowsMatchTheBilinearDefinitionInEveryLayout) {
  // Widths for one wide step and a tail, several wide steps, and steps of every vector width.
  for (const int w : {37, 70, 101}) {
    const int h = 5;
    Bytes raw(w * h);
    uint32_t state = 1;
    for (uint8_t& v : raw) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(state >> 24);
    }
    const size_t stride = QmRgb24Stride(w);
    for (int layout = QM_BAYER_RG; layout <= QM_BAYER_BG; ++layout) {
        Bytes dst(stride * h);
        ASSERT_EQ(0, QmRawToRgb24(raw.data(), dst.data(), w, h, 0, layout, 0));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &dst[y * stride + 3 * x];
                ASSERT_EQ(ReferencePixel(raw, layout, w, h, x, y), (std::vector<int>{p[0], p[1], p[2]}))
                    << "width " << w << ", layout " << layout << " at " << x << "," << y;
            }
        }
    }
  }
}

TEST(QmRawToRgb24, RefusesWhatItCannotConvert) {
    const Bytes src(4);
    Bytes dst(16);
    struct Case {
        const uint8_t* src;
        uint8_t* dst;
        uint32_t w, h;
        int algorithm, layout;
    };
    const Case cases[] = {
        {nullptr, dst.data(), 2, 2, 0, 0}, {src.data(), nullptr, 2, 2, 0, 0}, {src.data(), dst.data(), 0, 2, 0, 0},
        {src.data(), dst.data(), 2, 0, 0, 0}, {src.data(), dst.data(), 2, 2, 1, 0}, {src.data(), dst.data(), 2, 2, 0, 5},
        {src.data(), dst.data(), 2, 2, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_NE(0, QmRawToRgb24(c.src, c.dst, c.w, c.h, c.algorithm, c.layout, 1));
    }
}

TEST(QmRaw16ToRaw8, KeepsEightBitsAndSaturatesBrightSamples) {
    struct Case {
        uint16_t sample;
        int validBits;
        uint8_t expected;
    };
    const Case cases[] = {
        {0x0ABC, 4, 0xAB}, {0x0FFF, 4, 0xFF}, {0x00AB, 0, 0xAB}, {0x0ABC, 0, 0xFF}, {0x0100, 0, 0xFF},
        {0x0200, 2, 0x80}, {0x03FF, 2, 0xFF}, {0x0400, 2, 0xFF}, {0x0000, 4, 0x00}, {0x00F0, 3, 0x1E},
        {0xFFFF, 0, 0xFF}, {0x8001, 4, 0xFF}, {0x0FF0, 4, 0xFF}, {0x0001, 0, 0x01}, {0x7FFF, 2, 0xFF},
    };
    // One row long enough for the wide path and its tail, each case under every valid-bits value
    // it names, starting one byte into the buffer: camera buffers need not align their samples.
    for (int validBits = 0; validBits <= 4; ++validBits) {
        std::vector<uint8_t> expected;
        Bytes src = {0};
        for (int repeat = 0; repeat < 8; ++repeat) {
            for (const Case& c : cases) {
                if (c.validBits == validBits) {
                    src.push_back(static_cast<uint8_t>(c.sample & 0xFF));
                    src.push_back(static_cast<uint8_t>(c.sample >> 8));
                    expected.push_back(c.expected);
                }
            }
        }
        if (expected.empty()) {
            continue;
        }
        Bytes out(expected.size(), 0x5A);
        ASSERT_EQ(0, QmRaw16ToRaw8(src.data() + 1, out.data(), out.size(), 1, validBits));
        EXPECT_EQ(expected, out) << "valid bits " << validBits;
    }
    uint8_t out = 0;
    const uint16_t sample = 0;
    for (int bad : {-1, 9}) {
        EXPECT_NE(0, QmRaw16ToRaw8(&sample, &out, 1, 1, bad));
    }
    EXPECT_NE(0, QmRaw16ToRaw8(nullptr, &out, 1, 1, 4));
    EXPECT_NE(0, QmRaw16ToRaw8(&sample, nullptr, 1, 1, 4));
}

}  // namespace
