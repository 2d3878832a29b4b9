#include "TestPattern.h"

#include "PixelLayout.h"

namespace ZvSim {

namespace {

constexpr uint32_t PERIOD_ROWS = 256;  // the diagonal repeats every 256 rows
constexpr uint32_t ROWS_PER_FRAME = 2; // an even step keeps the Bayer phase

}  // namespace

CTestPattern::CTestPattern(const CAMERA_SETTINGS& settings)
    : m_settings(settings),
      m_bytesPerPixel(BytesPerPixel(settings.PixelFormat)),
      m_depth(BitsPerPixelValue(settings.PixelFormat)),
      m_moving(settings.TestPattern == PATTERN_MOVING_DIAGONAL),
      m_imageSize(uint64_t(settings.Width) * settings.Height * m_bytesPerPixel),
      m_rowBytes(uint64_t(settings.Width) * m_bytesPerPixel) {
    __Render(settings.Height + (m_moving ? PERIOD_ROWS : 0));
}

bool CTestPattern::Matches(const CAMERA_SETTINGS& s) const {
    const CAMERA_SETTINGS& m = m_settings;
    return s.Width == m.Width && s.Height == m.Height && s.OffsetX == m.OffsetX && s.OffsetY == m.OffsetY &&
           s.PixelFormat == m.PixelFormat && s.TestPattern == m.TestPattern && s.Lut == m.Lut;
}

const uint8_t* CTestPattern::Image(uint64_t blockId) const {
    const uint64_t shift = m_moving ? (blockId * ROWS_PER_FRAME) % PERIOD_ROWS : 0;
    return m_pixels.data() + shift * m_rowBytes;
}

uint32_t CTestPattern::__Level(uint32_t x, uint32_t y) const {
    uint32_t level;
    switch (m_settings.TestPattern) {
    case PATTERN_HORIZONTAL_RAMP:
        level = x;
        break;
    case PATTERN_VERTICAL_RAMP:
        level = y;
        break;
    default:
        level = x + y;
        break;
    }
    level &= 0xFF;
    if (!IsBayer(m_settings.PixelFormat))
        return level;
    // Red, green and blue sites of an RG mosaic carry different ramps, so colour shows.
    const bool evenRow = y % 2 == 0, evenCol = x % 2 == 0;
    if (evenRow && evenCol)
        return level;
    if (!evenRow && !evenCol)
        return 255 - level;
    return (level + 85) & 0xFF;
}

uint32_t CTestPattern::__Pixel(uint32_t x, uint32_t y) const {
    const uint32_t level = __Level(x, y);
    uint32_t value12 = level << 4 | level >> 4;
    if (m_settings.Lut)
        value12 = (*m_settings.Lut)[value12];
    return value12 >> (12 - m_depth);
}

void CTestPattern::__Render(uint32_t rows) {
    m_pixels.resize(rows * m_rowBytes);
    uint8_t* out = m_pixels.data();
    for (uint32_t row = 0; row < rows; ++row) {
        const uint32_t y = m_settings.OffsetY + row;
        for (uint32_t col = 0; col < m_settings.Width; ++col) {
            const uint32_t value = __Pixel(m_settings.OffsetX + col, y);
            *out++ = uint8_t(value);
            if (m_bytesPerPixel == 2)
                *out++ = uint8_t(value >> 8);
        }
    }
}

}  // namespace ZvSim
