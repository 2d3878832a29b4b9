// Whether a leader's image sizes can be true of the payload the image came in: a program sizes
// its image by width × height × pixel size, so a frame whose sizes do not fit is not complete.
#pragma once

#include <cstdint>

namespace GenICam {
namespace Client {

// Width and height count as the signed values they are sent as (-1: not reported). A pixel
// format that gives no size of its own (bits 16..23) is checked for the sizes' sign only.
inline bool ImageFitsPayload(uint32_t width, uint32_t height, uint32_t pixelFormat, uint64_t payloadSize) {
    const int32_t signedWidth = static_cast<int32_t>(width);
    const int32_t signedHeight = static_cast<int32_t>(height);
    if (signedWidth <= 0 || signedHeight <= 0) return false;
    const uint32_t bits = (pixelFormat >> 16) & 0xFF;
    if (bits == 0) return true;
    const uint64_t pixels = uint64_t(signedWidth) * uint64_t(signedHeight);
    constexpr uint64_t LARGEST_COUNTABLE = UINT64_MAX / 8;
    const uint64_t payloadBits = payloadSize > LARGEST_COUNTABLE ? UINT64_MAX : payloadSize * 8;
    return pixels <= payloadBits / bits;
}

}  // namespace Client
}  // namespace GenICam
