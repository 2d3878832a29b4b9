// One pre-rendered test image for a given size, offset, format, pattern and LUT. The scene repeats
// every 256 rows, so only those rows are kept (fewer for a still image of fewer rows): a frame is
// written from them row by row, the moving scene a few rows further down them with each frame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CameraSettings.h"
#include "sim/SimCamera.h"

namespace ZvSim {

enum TEST_PATTERN : uint32_t {
    PATTERN_MOVING_DIAGONAL = 0,  // "Off": the simulated scene
    PATTERN_HORIZONTAL_RAMP = 1,
    PATTERN_VERTICAL_RAMP = 2,
};

class CTestPattern {
public:
    explicit CTestPattern(const CAMERA_SETTINGS& settings);

    bool Matches(const CAMERA_SETTINGS& settings) const;
    uint64_t ImageSize() const { return m_imageSize; }
    // Writes bytes [from, from + size) of the pixels of the frame with this block id.
    void CopyImage(uint64_t blockId, uint64_t from, uint8_t* dest, uint64_t size, FRAME_STORES stores) const;

private:
    uint32_t __Level(uint32_t x, uint32_t y) const;  // 8-bit scene level at sensor coordinates
    uint32_t __Pixel(uint32_t x, uint32_t y) const;  // in the format's depth, LUT applied
    void __Render();

    const CAMERA_SETTINGS m_settings;
    const uint32_t m_bytesPerPixel;
    const uint32_t m_depth;
    const bool m_moving;
    const uint64_t m_imageSize;
    const uint64_t m_rowBytes;
    const uint32_t m_keptRows;
    const double m_brightness;  // the scene's light times exposure and gain, clipped in __Pixel
    std::vector<uint8_t> m_rows;
};

}  // namespace ZvSim
