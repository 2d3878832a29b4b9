// Little-endian fields and the identifiers of USB3 Vision control and event packets.
#pragma once

#include <cstdint>

namespace GenICam {
namespace U3V {

constexpr uint32_t U3VC_PREFIX = 0x43563355;
constexpr uint32_t U3VE_PREFIX = 0x45563355;
constexpr uint16_t FLAG_REQUEST_ACK = 0x4000;
constexpr uint16_t READMEM_CMD = 0x0800;
constexpr uint16_t READMEM_ACK = 0x0801;
constexpr uint16_t WRITEMEM_CMD = 0x0802;
constexpr uint16_t WRITEMEM_ACK = 0x0803;
constexpr uint16_t PENDING_ACK = 0x0805;
constexpr uint16_t EVENT_CMD = 0x0C00;

constexpr uint32_t U3V_HEADER_SIZE = 12;
constexpr uint32_t READ_MEM_CMD_SIZE = 24;
constexpr uint32_t WRITE_MEM_CMD_HEADER_SIZE = 20;

// Offsets shared by command, acknowledge and event headers.
constexpr uint32_t OFFSET_PREFIX = 0;
constexpr uint32_t OFFSET_FLAGS_OR_STATUS = 4;
constexpr uint32_t OFFSET_ID = 6;
constexpr uint32_t OFFSET_SCD_LENGTH = 8;
constexpr uint32_t OFFSET_REQUEST_ID = 10;
constexpr uint32_t OFFSET_PENDING_TIMEOUT = 14;

inline void StoreLE(uint8_t* bytes, uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t LoadLE(const uint8_t* bytes, unsigned width) {
    uint64_t value = 0;
    for (unsigned i = width; i > 0; --i) value = (value << 8) | bytes[i - 1];
    return value;
}

inline uint16_t LoadU16(const uint8_t* bytes) { return static_cast<uint16_t>(LoadLE(bytes, 2)); }
inline uint32_t LoadU32(const uint8_t* bytes) { return static_cast<uint32_t>(LoadLE(bytes, 4)); }

// Statuses after which the device wants the channel resynchronised before anything else.
inline bool IsResynchronisingStatus(int32_t status) { return status == 0x8002 || status == 0xA001; }

// The 12-byte header every command starts with.
inline void StoreCommandHeader(uint8_t* packet, uint16_t commandId, uint16_t scdLength, uint16_t requestId) {
    StoreLE(packet + OFFSET_PREFIX, U3VC_PREFIX, 4);
    StoreLE(packet + OFFSET_FLAGS_OR_STATUS, FLAG_REQUEST_ACK, 2);
    StoreLE(packet + OFFSET_ID, commandId, 2);
    StoreLE(packet + OFFSET_SCD_LENGTH, scdLength, 2);
    StoreLE(packet + OFFSET_REQUEST_ID, requestId, 2);
}

}  // namespace U3V
}  // namespace GenICam
