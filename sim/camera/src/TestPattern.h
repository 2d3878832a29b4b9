// One pre-rendered test image for a given size, offset, format, pattern and LUT.
// A moving pattern is rendered with extra rows, so a frame is one contiguous slice.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "CameraSettings.h"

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
    // Pixels of the frame with this block id; ImageSize() bytes.
    const uint8_t* Image(uint64_t blockId) const;

private:
    uint32_t __Level(uint32_t x, uint32_t y) const;  // 8-bit scene level at sensor coordinates
    uint32_t __Pixel(uint32_t x, uint32_t y) const;  // in the format's depth, LUT applied
    void __Render(uint32_t rows);

    const CAMERA_SETTINGS m_settings;
    const uint32_t m_bytesPerPixel;
    const uint32_t m_depth;
    const bool m_moving;
    const uint64_t m_imageSize;
    const uint64_t m_rowBytes;
    std::vector<uint8_t> m_pixels;
};

}  // namespace ZvSim
