/*
 * Turns pixel format codes into a bit depth and, given a depth, settles which eight bits are
 * shown.
 */
#include "childwindow/ValidBits.h"

#include <algorithm>

#include "mainwindow/Diagnostics.h"

namespace ValidBits {

int GetValidBitCount(uint32_t pixelFormat) {
    switch (pixelFormat) {
    case 0x01080001: case 0x01080002: case 0x01080008: case 0x01080009: case 0x0108000A: case 0x0108000B:
        return 8;
    case 0x010C0004: case 0x01100003: case 0x0110000C: case 0x0110000D: case 0x0110000E: case 0x0110000F:
        return 10;
    case 0x010C0006: case 0x01100005: case 0x01100010: case 0x01100011: case 0x01100012: case 0x01100013:
        return 12;
    case 0x01100007:
        return 16;
    default:
        ZV_WARNING << "Invalid pixel format";
        return -1;
    }
}

// A depth of 16 or -1, both possible from GetValidBitCount, warns and leaves the choice unchanged.
int UpdateValidBits(int current, int depth, int lastDepth) {
    if (depth != 8 && depth != 10 && depth != 12) {
        ZV_WARNING << "Invalid pixel depth";
        return current;
    }
    // Largest shift that still leaves eight bits: depth 12 gives 4, bits 4 to 11; depth 8 gives 0.
    const int highest = depth - 8;
    return depth == lastDepth ? std::min(current, highest) : highest;
}

}  // namespace ValidBits
