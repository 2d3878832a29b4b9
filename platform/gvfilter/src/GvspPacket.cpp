/*
 * Reads the headers, leaders and trailers of stream packets into host-order structs, and writes
 * the command that asks a camera to send packets again. ParseHeader comes first, since its Format
 * tells whether the bytes after the header suit ParseLeader or ParseTrailer; a parsed image leader
 * can then go to ImagePayloadSize. No state is kept between calls.
 */
#include "GvspPacket.h"

namespace ZvGvFilter {

namespace {

constexpr size_t IMAGE_LEADER_FIELDS = 36;
constexpr size_t SHORT_LEADER_FIELDS = 12;  // reserved, payload type, timestamp
constexpr size_t TRAILER_FIELDS_SIZE = 8;

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v >> 16);
    Put16(p + 2, v);
}

}  // namespace

// Needs 8 readable bytes. Bytes 4 to 7 hold three fields: 83 00 01 02 gives Extended true, Format
// 3 and PacketId 258.
GVSP_HEADER ParseHeader(const uint8_t* bytes) {
    GVSP_HEADER header;
    header.Status = Get16(bytes);
    header.BlockId = Get16(bytes + 2);
    header.Extended = (bytes[4] & 0x80) != 0;
    header.Format = bytes[4] & 0x0F;
    header.PacketId = Get32(bytes + 4) & 0x00FFFFFF;
    return header;
}

bool ParseLeader(const uint8_t* bytes, size_t length, LEADER_FIELDS& leader) {
    if (length < SHORT_LEADER_FIELDS) return false;
    leader = LEADER_FIELDS{};
    leader.PayloadType = Get16(bytes + 2);
    leader.TimestampHigh = Get32(bytes + 4);
    leader.TimestampLow = Get32(bytes + 8);
    if (leader.PayloadType != PAYLOAD_IMAGE) return true;
    // Fails with payload type and timestamp already set, so the result must be checked before
    // leader is used.
    if (length < IMAGE_LEADER_FIELDS) return false;
    leader.PixelFormat = Get32(bytes + 12);
    leader.SizeX = Get32(bytes + 16);
    leader.SizeY = Get32(bytes + 20);
    leader.OffsetX = Get32(bytes + 24);
    leader.OffsetY = Get32(bytes + 28);
    leader.PaddingX = Get16(bytes + 32);
    leader.PaddingY = Get16(bytes + 34);
    return true;
}

bool ParseTrailer(const uint8_t* bytes, size_t length, TRAILER_FIELDS& trailer) {
    if (length < TRAILER_FIELDS_SIZE) return false;
    trailer.PayloadType = Get16(bytes + 2);
    trailer.Value = Get32(bytes + 4);
    return true;
}

uint64_t ImagePayloadSize(const LEADER_FIELDS& leader) {
    const uint64_t bitsPerPixel = (leader.PixelFormat >> 16) & 0xFF;
    // Each line is rounded up to whole bytes: 5 pixels of 12 bits are 60 bits, so 8 bytes before
    // padding.
    const uint64_t line = (uint64_t(leader.SizeX) * bitsPerPixel + 7) / 8 + leader.PaddingX;
    return bitsPerPixel == 0 ? 0 : line * leader.SizeY + leader.PaddingY;
}

void BuildResendCommand(uint8_t* out, uint16_t requestId, uint16_t channel, uint16_t blockId, uint32_t first,
                        uint32_t last) {
    out[0] = 0x42;
    out[1] = 0;  // a resend is never acknowledged
    Put16(out + 2, 0x0040);
    Put16(out + 4, 12);
    Put16(out + 6, requestId);
    Put16(out + 8, channel);
    Put16(out + 10, blockId);
    // Packet ids are 24 bits wide, as in ParseHeader.
    Put32(out + 12, first & 0x00FFFFFF);
    Put32(out + 16, last & 0x00FFFFFF);
}

}  // namespace ZvGvFilter
