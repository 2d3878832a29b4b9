// The register values one frame is made from, taken in one piece under the register lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ZvSim {

using LUT_TABLE = std::vector<uint16_t>;

// The exposure the camera starts with, which shows the scene at its own brightness.
constexpr uint32_t FACTORY_EXPOSURE_US = 10000;

struct CAMERA_SETTINGS {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t OffsetX = 0;
    uint32_t OffsetY = 0;
    uint32_t PixelFormat = 0;
    uint32_t TestPattern = 0;
    uint32_t ExposureUs = FACTORY_EXPOSURE_US;
    float GainDb = 0;
    std::shared_ptr<const LUT_TABLE> Lut;  // null while LUTEnable is off
    bool ChunkModeActive = false;
    uint32_t ChunkMask = 0;  // bit n set: chunk with CHUNK_ID n enabled
    uint32_t EventMask = 0;  // bit 0: ExposureEnd notification on
    uint32_t AcquisitionMode = 0;
    uint32_t AcquisitionFrameCount = 1;
    bool TriggerMode = false;
    double FrameRateHz = 0;  // 0 when AcquisitionFrameRateEnable is off
};

}  // namespace ZvSim
