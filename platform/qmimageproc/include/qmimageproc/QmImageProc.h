// The image-processing library: raw camera images to the 24-bit bottom-up images the viewer
// draws. Plain C, so that the viewer can also resolve the two operations by name at run time.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bayer layout: the colours of the first two pixels of the first row.
enum QM_BAYER_LAYOUT { QM_BAYER_NONE = 0, QM_BAYER_RG = 1, QM_BAYER_GB = 2, QM_BAYER_GR = 3, QM_BAYER_BG = 4 };

// Which eight bits of a 16-bit sample make the 8-bit value: bits v to v + 7.
enum QM_VALID_BIT { QM_VALID_BIT_0 = 0, QM_VALID_BIT_1, QM_VALID_BIT_2, QM_VALID_BIT_3, QM_VALID_BIT_4 };

// Operation 1. One byte per source pixel into rows of blue, green, red padded to 4 bytes; with
// flip the last image row comes first. Layout 0 copies grey; layouts 1 to 4 interpolate
// bilinearly (algorithm 0) with mirrored borders. Returns 0 on success.
__attribute__((visibility("default"))) int QmRawToRgb24(const uint8_t* src, uint8_t* dst, uint32_t width,
                                                        uint32_t height, int algorithm, int layout, uint8_t flip);

// Operation 12. Two bytes per source pixel to one: bits v to v + 7 of each sample; a sample with
// bits set above v + 7 gives 255, so that a bright pixel never wraps to dark. Returns 0 on success.
__attribute__((visibility("default"))) int QmRaw16ToRaw8(const void* src, uint8_t* dst, uint32_t width,
                                                         uint32_t height, int validBits);

// Bytes per row of an operation-1 image.
static inline uint64_t QmRgb24Stride(uint64_t width) { return (width * 3 + 3) & ~(uint64_t)3; }

#ifdef __cplusplus
}
#endif
