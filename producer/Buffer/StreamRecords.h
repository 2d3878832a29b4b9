// The USB3 Vision leader and trailer of one received image, and the verdicts drawn from them.
// Fields are read only from bytes that arrived inside the record buffers: a field that lies
// beyond them reads as 0, whatever sizes the camera claims.
#pragma once

#include <cstdint>

namespace GenICam {
namespace Client {

struct U3V_RECORD {
    const uint8_t* data;
    uint32_t size;  // bytes received, never more than the buffer holds
};

class CStreamRecords {
public:
    CStreamRecords(U3V_RECORD leader, U3V_RECORD trailer) : m_leader(leader), m_trailer(trailer) {}

    bool IsMagicKeyMatched() const;
    // A whole leader arrived, whatever became of the rest of the frame.
    bool HasLeader() const { return __IsWhole(m_leader, kLeaderPrefix); }
    // Both records complete and of the same block.
    bool IsLeaderValid() const;
    bool HasImage() const;
    bool HasChunk() const;
    // Image, chunk data, or both: a payload this producer can describe.
    bool HasKnownPayload() const { return HasImage() || HasChunk(); }
    // Complete only with valid records of a known payload type, status 0, every expected byte
    // delivered and an image, if any, whose sizes fit them.
    bool IsIncomplete(uint64_t deliveredSize, uint64_t expectedSize) const;
    bool IsDataSkip(uint64_t expectedSize) const;
    bool IsDataOverRun(uint64_t deliveredSize, uint64_t expectedSize) const;

    uint64_t BlockID() const { return __Leader(8, 8); }
    uint16_t PayloadType() const { return static_cast<uint16_t>(__Leader(18, 2)); }
    uint64_t Timestamp() const { return __Leader(20, 8); }
    uint32_t PixelFormat() const { return static_cast<uint32_t>(__Leader(28, 4)); }
    uint32_t SizeX() const { return static_cast<uint32_t>(__Leader(32, 4)); }
    uint32_t SizeY() const { return static_cast<uint32_t>(__Leader(36, 4)); }
    uint32_t OffsetX() const { return static_cast<uint32_t>(__Leader(40, 4)); }
    uint32_t OffsetY() const { return static_cast<uint32_t>(__Leader(44, 4)); }
    uint16_t PaddingX() const { return static_cast<uint16_t>(__Leader(48, 2)); }
    uint16_t Status() const { return static_cast<uint16_t>(__Trailer(16, 2)); }
    uint64_t ValidPayloadSize() const { return __Trailer(20, 8); }
    uint32_t DeliveredSizeY() const { return static_cast<uint32_t>(__Trailer(28, 4)); }
    uint32_t ChunkLayoutID() const;

private:
    static constexpr uint32_t kLeaderPrefix = 0x4C563355;  // "U3VL"
    static uint64_t __Field(const U3V_RECORD& record, uint32_t offset, uint32_t width);
    static bool __IsWhole(const U3V_RECORD& record, uint32_t prefix);
    uint64_t __Leader(uint32_t offset, uint32_t width) const { return __Field(m_leader, offset, width); }
    uint64_t __Trailer(uint32_t offset, uint32_t width) const { return __Field(m_trailer, offset, width); }
    bool __IsSameBlockID() const { return __Trailer(8, 8) == BlockID(); }

    U3V_RECORD m_leader;
    U3V_RECORD m_trailer;
};

}  // namespace Client
}  // namespace GenICam
