/*
 * Draws the verdicts on one frame from its raw leader and trailer bytes. Values pass through one
 * bounds-checked reader, which gives 0 for a field outside the record. The wholeness checks build
 * on that reader, and the completeness verdict asks them before it weighs status, sizes and image
 * fit. The records only point into the caller's buffers, so those must outlive the object.
 */
#include "StreamRecords.h"

#include "gentl/ImageFit.h"

namespace GenICam {
namespace Client {

namespace {
constexpr uint32_t kTrailerPrefix = 0x54563355;  // "U3VT"
constexpr uint16_t kPayloadImage = 0x0001;
constexpr uint16_t kPayloadChunk = 0x4000;
constexpr uint16_t kPayloadImageChunk = 0x4001;
constexpr uint16_t kStatusDataOverrun = 0xA101;
constexpr uint32_t kSizeFieldOffset = 6;
}  // namespace

uint64_t CStreamRecords::__Field(const U3V_RECORD& record, uint32_t offset, uint32_t width) {
    // The sum is made in 64 bits, so a large offset cannot wrap below the size.
    if (record.data == nullptr || uint64_t{offset} + width > record.size) return 0;
    uint64_t value = 0;
    // Little-endian on any host: from bytes 01 40, 0x40 is shifted up first and the result is
    // 0x4001.
    for (uint32_t i = width; i-- > 0;) value = (value << 8) | record.data[offset + i];
    return value;
}

bool CStreamRecords::__IsWhole(const U3V_RECORD& record, uint32_t prefix) {
    return __Field(record, 0, 4) == prefix && record.size >= __Field(record, kSizeFieldOffset, 2);
}

bool CStreamRecords::IsMagicKeyMatched() const {
    return __Leader(0, 4) == kLeaderPrefix && __Trailer(0, 4) == kTrailerPrefix;
}

bool CStreamRecords::IsLeaderValid() const {
    return __IsWhole(m_leader, kLeaderPrefix) && __IsWhole(m_trailer, kTrailerPrefix) && __IsSameBlockID();
}

bool CStreamRecords::HasImage() const {
    const uint16_t type = PayloadType();
    return type == kPayloadImage || type == kPayloadImageChunk;
}

bool CStreamRecords::HasChunk() const {
    const uint16_t type = PayloadType();
    return type == kPayloadChunk || type == kPayloadImageChunk;
}

uint32_t CStreamRecords::ChunkLayoutID() const {
    // Offset 28 holds the delivered height when there is an image, which moves the layout ID to
    // 32.
    return static_cast<uint32_t>(PayloadType() == kPayloadChunk ? __Trailer(28, 4) : __Trailer(32, 4));
}

bool CStreamRecords::IsIncomplete(uint64_t deliveredSize, uint64_t expectedSize) const {
    return !IsLeaderValid() || !HasKnownPayload() || Status() != 0 || deliveredSize != expectedSize ||
           ValidPayloadSize() != expectedSize ||
           (HasImage() && !ImageFitsPayload(SizeX(), SizeY(), PixelFormat(), expectedSize));
}

bool CStreamRecords::IsDataSkip(uint64_t expectedSize) const {
    return Status() == 0 && ValidPayloadSize() < expectedSize;
}

bool CStreamRecords::IsDataOverRun(uint64_t deliveredSize, uint64_t expectedSize) const {
    return Status() == kStatusDataOverrun && deliveredSize >= expectedSize;
}

}  // namespace Client
}  // namespace GenICam
