// What the port knows of the camera's look-up table: a 12-bit table of 4096 entries, whatever
// the two vendor registers read at its creation say.
#pragma once

#include <cstdint>

namespace GenICam {
namespace Client {

class CLutInfo {
public:
    CLutInfo(uint32_t rawB010, uint32_t rawB00C) : m_rawB010(rawB010), m_rawB00C(rawB00C) {}

    uint32_t GetBits() const { return m_bits; }
    uint32_t GetEntries() const { return m_entries; }
    uint32_t GetByteLength() const { return m_entries * sizeof(uint32_t); }

private:
    uint32_t m_bits = 12;
    uint32_t m_entries = 1u << 12;
    uint32_t m_rawB010;
    uint32_t m_rawB00C;
};

}  // namespace Client
}  // namespace GenICam
