// Which eight bits of a deeper pixel the live view shows (QM_VALID_BIT: v selects bits v to v + 7).
#pragma once

#include <cstdint>

namespace ValidBits {

// The pixel depth of a pixel format code, -1 (with a warning) for a format without one here.
int GetValidBitCount(uint32_t pixelFormat);
// The choice to use for a frame of the given depth: the same depth keeps the current choice
// within what it allows; a new depth takes its eight most significant bits.
int UpdateValidBits(int current, int depth, int lastDepth);

}  // namespace ValidBits
