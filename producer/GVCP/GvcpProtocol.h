// GVCP messages as this library builds and reads them: big-endian on the wire, host order here.
// The readers are plain functions over received bytes so that every length a device sends is
// checked in one place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace GenICam {
namespace Client {

constexpr uint16_t GVCP_PORT = 3956;
constexpr uint8_t GVCP_KEY = 0x42;
constexpr uint8_t GVCP_FLAG_ACK_REQUIRED = 0x01;
constexpr uint8_t GVCP_FLAG_BROADCAST_ACK = 0x10;
constexpr uint32_t GVCP_LIMITED_BROADCAST = 0xFFFFFFFFu;

constexpr uint16_t DISCOVERY_CMD = 0x0002;
constexpr uint16_t DISCOVERY_ACK = 0x0003;
constexpr uint16_t READREG_CMD = 0x0080;
constexpr uint16_t READREG_ACK = 0x0081;
constexpr uint16_t WRITEREG_CMD = 0x0082;
constexpr uint16_t WRITEREG_ACK = 0x0083;
constexpr uint16_t READMEM_CMD = 0x0084;
constexpr uint16_t READMEM_ACK = 0x0085;
constexpr uint16_t WRITEMEM_CMD = 0x0086;
constexpr uint16_t WRITEMEM_ACK = 0x0087;
constexpr uint16_t EVENT_CMD = 0x00C0;
constexpr uint16_t EVENT_ACK = 0x00C1;
constexpr uint16_t EVENTDATA_CMD = 0x00C2;
constexpr uint16_t EVENTDATA_ACK = 0x00C3;

constexpr uint16_t GEV_STATUS_SUCCESS = 0x0000;
constexpr uint16_t GEV_STATUS_ACCESS_DENIED = 0x8006;

constexpr uint32_t GVCP_HEADER_SIZE = 8;
constexpr uint32_t GVCP_INDEX_ACK_SIZE = 12;    // WRITEREG_ACK, WRITEMEM_ACK
constexpr uint32_t GVCP_MEM_ACK_FIXED_SIZE = 12;  // READMEM_ACK header and address
constexpr uint32_t GVCP_READREG_MAX = 135;
constexpr uint32_t GVCP_WRITEREG_MAX = 67;
constexpr uint32_t GVCP_MEM_PIECE_MAX = 512;
constexpr uint32_t GVCP_MESSAGE_MAX = 548;
constexpr uint32_t GVCP_PACKET_BUFFER = 576;
constexpr uint32_t DISCOVERY_ACK_SIZE = 256;
constexpr uint32_t EVENT_ITEM_SIZE = 16;
constexpr uint32_t EVENT_RECORD_SIZE = GVCP_HEADER_SIZE + EVENT_ITEM_SIZE;

constexpr uint32_t REG_CCP = 0x0A00;

struct GVCP_CMD_HEADER {
    uint8_t flags;
    uint16_t command;
    uint16_t length;
    uint16_t requestId;
};

struct GVCP_ACK_HEADER {
    uint16_t status;
    uint16_t answer;
    uint16_t length;
    uint16_t ackId;
};

uint16_t ReadBE16(const uint8_t* bytes);
uint32_t ReadBE32(const uint8_t* bytes);
void WriteBE16(uint8_t* bytes, uint16_t value);
void WriteBE32(uint8_t* bytes, uint32_t value);

// Writes the 8-byte command header; returns its size.
uint32_t WriteCmdHeader(uint8_t* out, const GVCP_CMD_HEADER& header);
GVCP_CMD_HEADER ReadCmdHeader(const uint8_t* bytes);
GVCP_ACK_HEADER ReadAckHeader(const uint8_t* bytes);
// An acknowledge header with status 0 and length 0: the event channel's answers.
uint32_t WriteAckHeader(uint8_t* out, uint16_t answer, uint16_t ackId);

// What an acknowledge of the awaited transaction tells the control port.
enum class EAckVerdict {
    Foreign,     // another transaction's or not addressed to it: skip and wait on
    Invalid,     // the right id but a wrong answer code or too short: -1010
    Accepted,    // payload taken; the status decides success
};

struct ACK_PAYLOAD {
    uint16_t status;
    // READREG_ACK: values received; READMEM_ACK: bytes received; index acknowledges: the index field.
    uint32_t count;
    // READREG_ACK and READMEM_ACK: where the values or bytes start in the datagram.
    const uint8_t* data;
};

// Classifies one datagram from the device as the answer to the transaction with the given id and
// acknowledge code. A datagram too short to carry an id, or one with the id but shorter than the
// acknowledge's fixed part, is Invalid: nothing is read beyond the received bytes.
EAckVerdict ReadAck(const uint8_t* datagram, uint32_t received, uint16_t requestId, uint16_t answer,
                    ACK_PAYLOAD& payload);

// The vendor MAC filter of discovery: an empty prefix accepts every device.
bool MacMatchesPrefix(const uint8_t* mac, const char* prefix, size_t prefixLength);
void FormatMac(const uint8_t* mac, char (&text)[18]);
// "%u.%u.%u.%u", most significant byte first.
std::string AddressText(uint32_t address);

// Cuts an EVENT_CMD into 24-byte records: the header as received with the length field set to
// 16, then one item. Only whole items within both the length field and the datagram are
// delivered; a partial last item is dropped. Returns the number of records.
template <typename Deliver>
uint32_t SplitEventCmd(const uint8_t* message, uint32_t received, Deliver deliver);

uint32_t EventItemCount(const uint8_t* message, uint32_t received);
void MakeEventRecord(const uint8_t* message, uint32_t item, uint8_t (&record)[EVENT_RECORD_SIZE]);

template <typename Deliver>
uint32_t SplitEventCmd(const uint8_t* message, uint32_t received, Deliver deliver) {
    const uint32_t items = EventItemCount(message, received);
    uint8_t record[EVENT_RECORD_SIZE];
    for (uint32_t item = 0; item < items; ++item) {
        MakeEventRecord(message, item, record);
        deliver(record, EVENT_RECORD_SIZE);
    }
    return items;
}

}  // namespace Client
}  // namespace GenICam
