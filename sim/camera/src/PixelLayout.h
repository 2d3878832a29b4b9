// Facts about the pixel formats the camera offers.
#pragma once

#include <cstdint>

namespace ZvSim {

bool IsSupportedPixelFormat(uint32_t pixelFormat);
uint32_t BytesPerPixel(uint32_t pixelFormat);
uint32_t BitsPerPixelValue(uint32_t pixelFormat);  // significant bits: 8, 10 or 12
bool IsBayer(uint32_t pixelFormat);

}  // namespace ZvSim
