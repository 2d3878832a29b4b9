// Explicit byte order for register and chunk contents, whatever the host is.
#pragma once

#include <cstdint>
#include <cstring>

namespace ZvSim {

inline uint32_t LoadLe32(const uint8_t* p) {
    // Each byte is widened before its shift, because a uint8_t would promote to int and a high top
    // byte shifted by 24 would not fit. The bytes 78 56 34 12 load as 0x12345678.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The low word comes first. Reading byte by byte means p needs eight readable bytes but no
// alignment.
inline uint64_t LoadLe64(const uint8_t* p) { return uint64_t(LoadLe32(p)) | uint64_t(LoadLe32(p + 4)) << 32; }

inline void StoreLe64(uint8_t* p, uint64_t v) {
    StoreLe32(p, uint32_t(v));
    StoreLe32(p + 4, uint32_t(v >> 32));
}

inline float LoadLeFloat(const uint8_t* p) {
    uint32_t bits = LoadLe32(p);
    float v;
    // memcpy moves the bit pattern without breaking the aliasing rules, as a pointer cast would.
    // 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline void StoreLeFloat(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    StoreLe32(p, bits);
}

inline double LoadLeDouble(const uint8_t* p) {
    uint64_t bits = LoadLe64(p);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline void StoreLeDouble(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    StoreLe64(p, bits);
}

}  // namespace ZvSim
