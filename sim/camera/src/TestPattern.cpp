/*
 * Renders a test image once per set of settings and serves any byte range of it by copying. At
 * most 256 rows are kept, since the scene repeats after that, and movement comes from shifting the
 * starting row by block id instead of rendering again. Matches tells whether a rendered pattern
 * still fits given settings.
 */
#include "TestPattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "PixelLayout.h"

namespace ZvSim {

namespace {

constexpr uint32_t PERIOD_ROWS = 256;  // every scene repeats every 256 rows
constexpr uint32_t ROWS_PER_FRAME = 2; // an even step keeps the Bayer phase

// A copy whose stores go past the caches; StoresDone makes them visible to other threads.
void CopyStreaming(uint8_t* dest, const uint8_t* source, size_t size) {
#if defined(__SSE2__)
    constexpr size_t BLOCK = sizeof(__m128i);
    // Streaming stores need a 16-byte aligned destination, so the bytes up to the next boundary
    // are copied normally: an address 5 past a boundary gives a head of 11, an aligned one gives
    // 0. The source may be unaligned.
    const size_t head = std::min(size, (BLOCK - reinterpret_cast<uintptr_t>(dest) % BLOCK) % BLOCK);
    std::memcpy(dest, source, head);
    size_t done = head;
    for (; done + BLOCK <= size; done += BLOCK)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dest + done),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + done)));
    std::memcpy(dest + done, source + done, size - done);
#else
    std::memcpy(dest, source, size);
#endif
}

void StoresDone() {
#if defined(__SSE2__)
    // Streaming stores are weakly ordered; without the fence another thread could see a later
    // "frame ready" flag before the pixels.
    _mm_sfence();
#endif
}

}  // namespace

// Several initializers use m_bytesPerPixel and m_moving, so those must be declared before them in
// the class. A moving pattern keeps all 256 rows even for a lower image, because the shift reaches
// each of them. Brightness is 1 at factory exposure and 0 dB; 20 dB multiplies it by 10.
CTestPattern::CTestPattern(const CAMERA_SETTINGS& settings)
    : m_settings(settings),
      m_bytesPerPixel(BytesPerPixel(settings.PixelFormat)),
      m_depth(BitsPerPixelValue(settings.PixelFormat)),
      m_moving(settings.TestPattern == PATTERN_MOVING_DIAGONAL),
      m_imageSize(uint64_t(settings.Width) * settings.Height * m_bytesPerPixel),
      m_rowBytes(uint64_t(settings.Width) * m_bytesPerPixel),
      m_keptRows(m_moving ? PERIOD_ROWS : std::min(settings.Height, PERIOD_ROWS)),
      m_brightness(double(settings.ExposureUs) / FACTORY_EXPOSURE_US * std::pow(10.0, settings.GainDb / 20.0)) {
    __Render();
}

// Compares what affects pixel values or layout. The LUT is compared by pointer, which suffices
// because an edited table arrives as a new object.
bool CTestPattern::Matches(const CAMERA_SETTINGS& s) const {
    const CAMERA_SETTINGS& m = m_settings;
    return s.Width == m.Width && s.Height == m.Height && s.OffsetX == m.OffsetX && s.OffsetY == m.OffsetY &&
           s.PixelFormat == m.PixelFormat && s.TestPattern == m.TestPattern && s.Lut == m.Lut &&
           s.ExposureUs == m.ExposureUs && s.GainDb == m.GainDb;
}

void CTestPattern::CopyImage(uint64_t blockId, uint64_t from, uint8_t* dest, uint64_t size,
                             FRAME_STORES stores) const {
    const uint64_t shift = m_moving ? (blockId * ROWS_PER_FRAME) % PERIOD_ROWS : 0;
    uint64_t row = from / m_rowBytes;
    uint64_t column = from % m_rowBytes;
    while (size > 0) {
        const uint64_t count = std::min(m_rowBytes - column, size);
        // For a moving pattern, block 130 shifts by 260 % 256 = 4, so image row 254 comes from
        // kept row 258 % 256 = 2.
        const uint8_t* source = m_rows.data() + (row + shift) % m_keptRows * m_rowBytes + column;
        if (stores == FRAME_STORES::Streaming)
            CopyStreaming(dest, source, count);
        else
            std::memcpy(dest, source, count);
        dest += count;
        size -= count;
        column = 0;
        ++row;
    }
    // One fence after the last row covers the whole copy.
    if (stores == FRAME_STORES::Streaming)
        StoresDone();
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
    // For level 200 the red site gives 200, blue 55 and green 285 & 255 = 29.
    return (level + 85) & 0xFF;
}

uint32_t CTestPattern::__Pixel(uint32_t x, uint32_t y) const {
    const uint32_t level = __Level(x, y);
    // Light collected over the exposure and amplified by the gain saturates at the sensor's top.
    const double exposed = std::round(double(level << 4 | level >> 4) * m_brightness);
    // Clamped before the conversion, which also keeps the LUT index within 4095.
    uint32_t value12 = uint32_t(std::min(exposed, 4095.0));
    if (m_settings.Lut)
        value12 = (*m_settings.Lut)[value12];
    // The LUT works on 12 bits and the depth is reduced afterwards, so 2056 becomes 128 in an
    // 8-bit format.
    return value12 >> (12 - m_depth);
}

void CTestPattern::__Render() {
    m_rows.resize(m_keptRows * m_rowBytes);
    uint8_t* out = m_rows.data();
    for (uint32_t row = 0; row < m_keptRows; ++row) {
        // Sensor coordinates are used, so moving the image window reveals another part of the same
        // scene and the mosaic colours stay with their sites.
        const uint32_t y = m_settings.OffsetY + row;
        for (uint32_t col = 0; col < m_settings.Width; ++col) {
            const uint32_t value = __Pixel(m_settings.OffsetX + col, y);
            *out++ = uint8_t(value);
            // Two-byte pixels are written low byte first, whatever the byte order of the host.
            if (m_bytesPerPixel == 2)
                *out++ = uint8_t(value >> 8);
        }
    }
}

}  // namespace ZvSim
