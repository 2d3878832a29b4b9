/*
 * Converts GVCP headers, acknowledges and event messages between wire bytes and host values. The
 * byte-order helpers carry the header functions, and on these rest the acknowledge classifier and
 * the event splitter, which check sizes before they read. The plain readers and writers check
 * nothing, so their callers must supply enough bytes.
 */
#include "GvcpProtocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace GenICam {
namespace Client {

uint16_t ReadBE16(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

uint32_t ReadBE32(const uint8_t* bytes) {
    // Each byte is widened before shifting: a byte of 0x80 or more, promoted to int and shifted by
    // 24, would not fit a signed int.
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

void WriteBE16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}

void WriteBE32(uint8_t* bytes, uint32_t value) {
    WriteBE16(bytes, static_cast<uint16_t>(value >> 16));
    WriteBE16(bytes + 2, static_cast<uint16_t>(value));
}

uint32_t WriteCmdHeader(uint8_t* out, const GVCP_CMD_HEADER& header) {
    out[0] = GVCP_KEY;
    out[1] = header.flags;
    WriteBE16(out + 2, header.command);
    WriteBE16(out + 4, header.length);
    WriteBE16(out + 6, header.requestId);
    return GVCP_HEADER_SIZE;
}

// The key in byte 0 is not returned or checked; the caller must test it.
GVCP_CMD_HEADER ReadCmdHeader(const uint8_t* bytes) {
    return GVCP_CMD_HEADER{bytes[1], ReadBE16(bytes + 2), ReadBE16(bytes + 4), ReadBE16(bytes + 6)};
}

GVCP_ACK_HEADER ReadAckHeader(const uint8_t* bytes) {
    return GVCP_ACK_HEADER{ReadBE16(bytes), ReadBE16(bytes + 2), ReadBE16(bytes + 4), ReadBE16(bytes + 6)};
}

uint32_t WriteAckHeader(uint8_t* out, uint16_t answer, uint16_t ackId) {
    WriteBE16(out, GEV_STATUS_SUCCESS);
    WriteBE16(out + 2, answer);
    WriteBE16(out + 4, 0);
    WriteBE16(out + 6, ackId);
    return GVCP_HEADER_SIZE;
}

namespace {

// The least size at which the fixed fields of an answer can be read. READREG_ACK has only the
// header, its values being counted from the datagram size.
uint32_t FixedAckSize(uint16_t answer) {
    switch (answer) {
        case WRITEREG_ACK:
        case WRITEMEM_ACK:
            return GVCP_INDEX_ACK_SIZE;
        case READMEM_ACK:
            return GVCP_MEM_ACK_FIXED_SIZE;
        default:
            return GVCP_HEADER_SIZE;
    }
}

}  // namespace

EAckVerdict ReadAck(const uint8_t* datagram, uint32_t received, uint16_t requestId, uint16_t answer,
                    ACK_PAYLOAD& payload) {
    // Cleared first, so a rejected datagram leaves a null data pointer and no old count.
    payload = ACK_PAYLOAD{0, 0, nullptr};
    if (received < GVCP_HEADER_SIZE) return EAckVerdict::Invalid;
    const GVCP_ACK_HEADER header = ReadAckHeader(datagram);
    // The id is tested before the answer code, so a late answer to another transaction is skipped
    // rather than reported as invalid.
    if (header.ackId != requestId) return EAckVerdict::Foreign;
    if (header.answer != answer || received < FixedAckSize(answer)) return EAckVerdict::Invalid;
    payload.status = header.status;
    switch (answer) {
        case READREG_ACK:
            // A datagram of 16 bytes holds (16 - 8) / 4 = 2 values; a partial last value is
            // dropped. The data pointer refers into the datagram, which must outlive the payload's
            // use.
            payload.count = (received - GVCP_HEADER_SIZE) / 4;
            payload.data = datagram + GVCP_HEADER_SIZE;
            break;
        case READMEM_ACK:
            payload.count = received - GVCP_MEM_ACK_FIXED_SIZE;
            payload.data = datagram + GVCP_MEM_ACK_FIXED_SIZE;
            break;
        default:
            // For the two write acknowledges the index sits in bytes 10 and 11, which their fixed
            // size of 12 covers.
            payload.count = ReadBE16(datagram + 10);
            break;
    }
    return EAckVerdict::Accepted;
}

// Six pairs of digits and five dashes make 17 characters, plus the terminator.
void FormatMac(const uint8_t* mac, char (&text)[18]) {
    std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
}

std::string AddressText(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    return text;
}

bool MacMatchesPrefix(const uint8_t* mac, const char* prefix, size_t prefixLength) {
    if (prefixLength == 0) return true;
    char text[18];
    FormatMac(mac, text);
    // Compares text, so the prefix must use upper-case hex and dashes, and may end inside a byte:
    // "0A-1" matches 0A-1B-2C-3D-4E-5F. The length test keeps the comparison inside the text.
    return prefixLength <= 17 && std::memcmp(text, prefix, prefixLength) == 0;
}

uint32_t EventItemCount(const uint8_t* message, uint32_t received) {
    if (received < GVCP_HEADER_SIZE) return 0;
    // The smaller of the claimed and the received payload counts: length 48 in a 40-byte datagram
    // gives min(48, 32) / 16 = 2 items. The size test above keeps the subtraction from wrapping.
    const uint32_t payload = std::min<uint32_t>(ReadBE16(message + 4), received - GVCP_HEADER_SIZE);
    return payload / EVENT_ITEM_SIZE;
}

void MakeEventRecord(const uint8_t* message, uint32_t item, uint8_t (&record)[EVENT_RECORD_SIZE]) {
    std::memcpy(record, message, GVCP_HEADER_SIZE);
    WriteBE16(record + 4, static_cast<uint16_t>(EVENT_ITEM_SIZE));
    // The item must be below EventItemCount, as no bound is checked here. Item 1 is read from byte
    // 8 + 16 = 24.
    std::memcpy(record + GVCP_HEADER_SIZE, message + GVCP_HEADER_SIZE + item * EVENT_ITEM_SIZE, EVENT_ITEM_SIZE);
}

}  // namespace Client
}  // namespace GenICam
