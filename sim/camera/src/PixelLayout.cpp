/*
 * Answers questions about pixel formats from fixed lists, so a new format has to be added to each
 * function it concerns.
 */
#include "PixelLayout.h"

#include "sim/SimCamera.h"

namespace ZvSim {

bool IsSupportedPixelFormat(uint32_t pixelFormat) {
    switch (pixelFormat) {
    case PIXEL_MONO8:
    case PIXEL_MONO10:
    case PIXEL_MONO12:
    case PIXEL_BAYER_RG8:
    case PIXEL_BAYER_RG10:
    case PIXEL_BAYER_RG12:
        return true;
    default:
        return false;
    }
}

uint32_t BitsPerPixelValue(uint32_t pixelFormat) {
    switch (pixelFormat) {
    case PIXEL_MONO10:
    case PIXEL_BAYER_RG10:
        return 10;
    case PIXEL_MONO12:
    case PIXEL_BAYER_RG12:
        return 12;
    // Unknown formats also end up here as 8 bits, so check IsSupportedPixelFormat first.
    default:
        return 8;
    }
}

// Values of 10 and 12 bits take two whole bytes each; they are not packed.
uint32_t BytesPerPixel(uint32_t pixelFormat) { return BitsPerPixelValue(pixelFormat) > 8 ? 2 : 1; }

bool IsBayer(uint32_t pixelFormat) {
    return pixelFormat == PIXEL_BAYER_RG8 || pixelFormat == PIXEL_BAYER_RG10 || pixelFormat == PIXEL_BAYER_RG12;
}

}  // namespace ZvSim
