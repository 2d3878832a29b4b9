// The GVSP packet header and the leader and trailer fields, read from the wire (big-endian).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZvGvFilter {

constexpr size_t GVSP_HEADER_SIZE = 8;
// IPv4, UDP and GVSP headers: the part of the packet size that carries no payload.
constexpr uint32_t GVSP_PACKET_OVERHEAD = 36;
constexpr uint16_t GVCP_PORT = 3956;
// The camera's answer to a resend of a packet it no longer holds.
constexpr uint16_t GVSP_STATUS_PACKET_UNAVAILABLE = 0x800C;

enum GVSP_FORMAT : uint8_t { GVSP_LEADER = 1, GVSP_TRAILER = 2, GVSP_PAYLOAD = 3 };
enum GVSP_PAYLOAD_TYPE : uint16_t { PAYLOAD_IMAGE = 1, PAYLOAD_CHUNK = 4 };

struct GVSP_HEADER {
    uint16_t Status;
    uint16_t BlockId;
    bool Extended;   // extended-id flag: a header layout this channel does not take
    uint8_t Format;  // GVSP_FORMAT, or anything a peer sent
    uint32_t PacketId;
};

// The fields of a leader or trailer that the buffer record keeps.
struct LEADER_FIELDS {
    uint16_t PayloadType;
    uint32_t TimestampHigh, TimestampLow;
    uint32_t PixelFormat, SizeX, SizeY, OffsetX, OffsetY;
    uint16_t PaddingX, PaddingY;
};

struct TRAILER_FIELDS {
    uint16_t PayloadType;
    uint32_t Value;  // delivered height (image) or chunk payload size (chunk data)
};

// The longest leader field block: an image leader.
constexpr size_t LEADER_MAX_FIELDS = 36;

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

GVSP_HEADER ParseHeader(const uint8_t* bytes);
// False when the bytes are too few for the payload type's fields.
bool ParseLeader(const uint8_t* bytes, size_t length, LEADER_FIELDS& leader);
bool ParseTrailer(const uint8_t* bytes, size_t length, TRAILER_FIELDS& trailer);
// The image's payload bytes as the leader describes them; 0 when the pixel format gives no size.
uint64_t ImagePayloadSize(const LEADER_FIELDS& leader);
// PACKETRESEND command (12-byte payload) into 20 bytes.
void BuildResendCommand(uint8_t* out, uint16_t requestId, uint16_t channel, uint16_t blockId, uint32_t first,
                        uint32_t last);
constexpr size_t RESEND_COMMAND_SIZE = 20;

}  // namespace ZvGvFilter
