// Device-side view of GVCP and GVSP packets: codes, sizes, big-endian fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZvSim {
namespace Gvcp {

constexpr uint8_t KEY = 0x42;
constexpr uint8_t FLAG_ACK_REQUIRED = 0x01;
constexpr uint8_t FLAG_BROADCAST_ACK = 0x10;
constexpr size_t HEADER_SIZE = 8;
constexpr size_t MAX_DATAGRAM = 548;
constexpr size_t MAX_READREG = 135;
constexpr size_t MAX_WRITEREG = 67;
constexpr size_t MAX_MEMORY = 512;
constexpr size_t DISCOVERY_ACK_SIZE = 256;
constexpr size_t EVENT_ITEM_SIZE = 16;

enum COMMAND : uint16_t {
    DISCOVERY_CMD = 0x0002,
    DISCOVERY_ACK = 0x0003,
    FORCEIP_CMD = 0x0004,
    FORCEIP_ACK = 0x0005,
    PACKETRESEND_CMD = 0x0040,
    READREG_CMD = 0x0080,
    READREG_ACK = 0x0081,
    WRITEREG_CMD = 0x0082,
    WRITEREG_ACK = 0x0083,
    READMEM_CMD = 0x0084,
    READMEM_ACK = 0x0085,
    WRITEMEM_CMD = 0x0086,
    WRITEMEM_ACK = 0x0087,
    EVENT_CMD = 0x00C0,
    EVENT_ACK = 0x00C1,
    EVENTDATA_CMD = 0x00C2,
    EVENTDATA_ACK = 0x00C3,
    FORCEIP_EX_CMD = 0x9000,
    FORCEIP_EX_ACK = 0x9001,
};

enum STATUS : uint16_t {
    STATUS_SUCCESS = 0x0000,
    STATUS_NOT_IMPLEMENTED = 0x8001,
    STATUS_INVALID_PARAMETER = 0x8002,
    STATUS_INVALID_ADDRESS = 0x8003,
    STATUS_WRITE_PROTECT = 0x8004,
    STATUS_BAD_ALIGNMENT = 0x8005,
    STATUS_ACCESS_DENIED = 0x8006,
    STATUS_PACKET_UNAVAILABLE = 0x800C,  // a resent packet the camera no longer holds
    STATUS_BAD_HEADER = 0x800E,
};

inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// An acknowledge header: status, answer, payload length, ack id.
inline void PutAckHeader(uint8_t* p, uint16_t status, uint16_t answer, uint16_t length, uint16_t id) {
    Put16(p, status);
    Put16(p + 2, answer);
    Put16(p + 4, length);
    Put16(p + 6, id);
}

// A command header: key, flags, command, payload length, request id.
inline void PutCommandHeader(uint8_t* p, uint8_t flags, uint16_t command, uint16_t length, uint16_t id) {
    p[0] = KEY;
    p[1] = flags;
    Put16(p + 2, command);
    Put16(p + 4, length);
    Put16(p + 6, id);
}

}  // namespace Gvcp

namespace Gvsp {
constexpr size_t HEADER_SIZE = 8;
constexpr uint32_t IP_UDP_OVERHEAD = 28;  // SCPS counts the IP and UDP headers too
constexpr uint32_t PACKET_OVERHEAD = IP_UDP_OVERHEAD + HEADER_SIZE;
// Ethernet header and check sum, the shortest frame, and preamble with the gap between frames.
constexpr uint32_t ETHERNET_FRAMING = 18;
constexpr uint32_t ETHERNET_MIN_FRAME = 64;
constexpr uint32_t ETHERNET_PREAMBLE_AND_GAP = 20;
constexpr uint8_t FORMAT_LEADER = 1;
constexpr uint8_t FORMAT_TRAILER = 2;
constexpr uint8_t FORMAT_PAYLOAD = 3;
constexpr uint16_t PAYLOAD_TYPE_IMAGE = 0x0001;
constexpr uint16_t PAYLOAD_TYPE_CHUNK = 0x0004;
constexpr uint32_t MAX_PACKET_ID = 0xFFFFFF;

// The model counts blocks from 1 on 64 bits; the wire has 16 bits, from 1, 0 never used.
inline uint16_t BlockId(uint64_t modelBlockId) { return modelBlockId ? uint16_t((modelBlockId - 1) % 0xFFFF + 1) : 0; }
}  // namespace Gvsp

}  // namespace ZvSim
