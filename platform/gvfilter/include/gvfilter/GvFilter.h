// Our stand-in for the GigE network filter driver, in user space: the device "\\.\zvgvfilter"
// with its eleven I/O controls. A stream channel reads the camera's GVSP on the socket that
// holds the host port, reassembles blocks straight into the attached buffers, asks for resends
// and keeps the channel statistics. See the folder's README for the channel parameters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ZvGvFilter {

constexpr const char* DEVICE_PATH = "\\\\.\\zvgvfilter";

// Makes the device path openable in this module; safe to call any number of times.
void LoadFilterDriver();

// The socket that holds a stream's host port joins the registry for its life; a channel opened
// for that address and port reads from it (its only reader). Joining is keyed by the socket's
// own bound address and port.
bool JoinStreamSocket(int socket);
void LeaveStreamSocket(int socket);

// The MTU of the calling thread's adapter that holds the IPv4 address (host order); 0 when none
// does or it cannot be read.
uint32_t AdapterMtuOf(uint32_t adapterIp);
// The link speed in Mb/s of that adapter; where none has the address or it tells no speed, the
// fastest a camera is likely to use.
uint64_t AdapterMbpsOf(uint32_t adapterIp);

enum : uint32_t {
    IOCTL_OPEN_SC = 0x222004,
    IOCTL_CLOSE_SC = 0x222008,
    IOCTL_START_ACQ = 0x22200C,
    IOCTL_STOP_ACQ = 0x222010,
    IOCTL_ANNOUNCE_BUFFER = 0x222014,
    IOCTL_ATTACH_BUFFER = 0x22201A,
    IOCTL_DETACH_ALL_BUFFER = 0x22201C,
    IOCTL_REVOKE_BUFFER = 0x222020,
    IOCTL_SET_SC_PARAM = 0x222024,
    IOCTL_GET_BUFFER_INFO = 0x222028,
    IOCTL_GET_SC_STATISTIC_INFO = 0x22202C,
};

enum SC_PARAM : uint32_t {
    SC_PARAM_RESEND_MODE = 0,
    SC_PARAM_MAX_PACKETS_PER_BLOCK = 1,
    SC_PARAM_MAX_PACKETS_PER_COMMAND = 2,
    SC_PARAM_RESEND_TIMEOUT = 3,
    SC_PARAM_MAX_WAIT_PACKETS = 4,
    SC_PARAM_ASK_FOR_TAIL = 5,
    SC_PARAM_PACKET_SIZE = 6,
    SC_PARAM_BLOCK_TIMEOUT = 8,
    SC_PARAM_PACKET_TIMEOUT = 9,
    SC_PARAM_COUNT = 10,
};

enum BUFFER_STATUS : uint32_t {
    BUFFER_COMPLETE = 0,
    BUFFER_PACKETS_MISSING = 1,
    BUFFER_MALFORMED = 2,
    BUFFER_DETACHED = 4,
};

enum STATISTIC : uint32_t {
    STAT_DELIVERED_FRAMES = 0,
    STAT_LOST_FRAMES = 1,
    STAT_INCOMPLETE_FRAMES = 2,
    STAT_MISSING_BLOCK_IDS = 3,
    STAT_DELIVERED_PACKETS = 4,
    STAT_RESEND_PACKETS = 5,
    STAT_RESCUED_PACKETS = 6,
    STAT_RESEND_COMMANDS = 7,
    STAT_UNEXPECTED_PACKETS = 8,
    STAT_STATUS_UNAVAILABLE = 11,
    STAT_SIZE_TOO_SMALL = 12,
    STAT_INVALID_HEADER1 = 13,
    STAT_INVALID_HEADER2 = 14,
    STAT_BLOCK_OUT_OF_DATE = 15,
    STAT_DUPLICATE = 16,
    STAT_NO_BUFFER_LOST = 17,
    // Ours, past the indices the producer reads: what the benchmark looks at.
    STAT_MOVED_PACKETS = 18,
    STAT_MOVED_BYTES = 19,
    STAT_RECEIVE_BUFFER_BYTES = 20,
    STAT_COUNT = 27,
};

#pragma pack(push, 1)
struct OPEN_SC_RECORD {
    uint8_t CameraMac[6];
    uint16_t Reserved1;
    uint32_t CameraIp;
    uint8_t AdapterMac[6];
    uint16_t Reserved2;
    uint32_t AdapterIp;
    uint16_t HostPort;
    uint16_t ChannelIndex;
};

struct SC_PARAM_RECORD {
    uint64_t Channel;
    uint32_t ParamId;
    uint32_t Reserved1;
    uint64_t ValueAddress;
    uint32_t ValueLength;
    uint8_t Reserved2[36];
};

struct BUFFER_INFO_RECORD {
    uint32_t Status;
    uint8_t LeaderValid;
    uint8_t TrailerValid;
    uint16_t Reserved1;
    uint32_t SizeFilled;
    uint16_t Reserved2;
    uint16_t PayloadType;
    uint32_t TimestampHigh;
    uint32_t TimestampLow;
    uint32_t PixelFormat;
    uint32_t SizeX;
    uint32_t SizeY;
    uint32_t OffsetX;
    uint32_t OffsetY;
    uint16_t PaddingX;
    uint16_t PaddingY;
    uint32_t DeliveredHeight;
    uint32_t DeliveredChunkSize;
    uint16_t BlockId;
    uint8_t Reserved3[130];
};

struct STATISTIC_RECORD {
    uint64_t Counter[STAT_COUNT];
};
#pragma pack(pop)

static_assert(sizeof(OPEN_SC_RECORD) == 28, "open record");
static_assert(offsetof(OPEN_SC_RECORD, CameraIp) == 8 && offsetof(OPEN_SC_RECORD, AdapterMac) == 12 &&
                  offsetof(OPEN_SC_RECORD, AdapterIp) == 20 && offsetof(OPEN_SC_RECORD, HostPort) == 24 &&
                  offsetof(OPEN_SC_RECORD, ChannelIndex) == 26,
              "open record layout");
static_assert(sizeof(SC_PARAM_RECORD) == 64, "parameter record");
static_assert(offsetof(SC_PARAM_RECORD, ParamId) == 8 && offsetof(SC_PARAM_RECORD, ValueAddress) == 16 &&
                  offsetof(SC_PARAM_RECORD, ValueLength) == 24,
              "parameter record layout");
static_assert(sizeof(BUFFER_INFO_RECORD) == 188, "buffer record");
static_assert(offsetof(BUFFER_INFO_RECORD, SizeFilled) == 8 && offsetof(BUFFER_INFO_RECORD, PayloadType) == 14 &&
                  offsetof(BUFFER_INFO_RECORD, TimestampHigh) == 16 && offsetof(BUFFER_INFO_RECORD, PixelFormat) == 24 &&
                  offsetof(BUFFER_INFO_RECORD, PaddingX) == 44 && offsetof(BUFFER_INFO_RECORD, DeliveredHeight) == 48 &&
                  offsetof(BUFFER_INFO_RECORD, DeliveredChunkSize) == 52 && offsetof(BUFFER_INFO_RECORD, BlockId) == 56,
              "buffer record layout");
static_assert(sizeof(STATISTIC_RECORD) == 216, "statistic record");

}  // namespace ZvGvFilter
