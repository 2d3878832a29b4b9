// Small helpers the camera tests share: typed register access through the public API.
#pragma once

#include <cstdint>
#include <cstring>

#include "sim/SimCamera.h"
#include "sim/SimCameraRegisters.h"

namespace ZvSimTest {

// The offset counts from FEATURE_BASE. The shifts put the least significant byte first whatever
// the host's order: 0x01080001 goes out as 01 00 08 01. The status comes back unchecked, so a test
// must compare it itself.
inline int WriteU32(ZvSim::CSimCamera& camera, uint32_t offset, uint32_t value) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return camera.WriteRegisters(ZvSim::CSimCamera::FEATURE_BASE + offset, bytes, sizeof bytes);
}

// A refused read returns 0xDEADBEEF instead of a status, so a register holding that very value
// would look like a failure.
inline uint32_t ReadU32(ZvSim::CSimCamera& camera, uint32_t offset) {
    uint8_t b[4] = {};
    if (camera.ReadRegisters(ZvSim::CSimCamera::FEATURE_BASE + offset, b, sizeof b) != ZvSim::ACCESS_SUCCESS)
        return 0xDEADBEEF;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline int WriteFloat(ZvSim::CSimCamera& camera, uint32_t offset, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return WriteU32(camera, offset, bits);
}

inline int WriteDouble(ZvSim::CSimCamera& camera, uint32_t offset, double value) {
    uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);  // the test host is little-endian like the registers
    return camera.WriteRegisters(ZvSim::CSimCamera::FEATURE_BASE + offset, bytes, sizeof bytes);
}

inline int Execute(ZvSim::CSimCamera& camera, uint32_t offset) { return WriteU32(camera, offset, 1); }

// Small enough for quick frames: 128 x 96 is 12288 bytes at one byte per pixel. The other identity
// fields keep their defaults.
inline ZvSim::CAMERA_IDENTITY SmallSensor() {
    ZvSim::CAMERA_IDENTITY identity;
    identity.SensorWidth = 128;
    identity.SensorHeight = 96;
    return identity;
}

}  // namespace ZvSimTest
