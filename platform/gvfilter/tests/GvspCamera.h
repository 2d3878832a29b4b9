// Test peers on loopback: a crafted GVSP camera (its GVCP port takes resend commands) and the
// host side of one stream channel opened through the driver's I/O controls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gvfilter/GvFilter.h"
#include "os/Win32.h"

namespace GvspTest {

using BYTES = std::vector<uint8_t>;

// A loopback address of this test process's own (127.<pid>.<n>), so that runs side by side never
// share a camera port.
uint32_t CameraAddress(uint32_t n);

// What a PACKETRESEND command asks for: packets first..last of a block on a channel.
struct RESEND_REQUEST {
    uint16_t Channel = 0, BlockId = 0;
    uint32_t First = 0, Last = 0;
};

struct IMAGE_BLOCK {
    uint16_t BlockId = 1;
    uint32_t Width = 10, Height = 100;  // Mono8: 1000 bytes
    uint32_t PixelFormat = 0x01080001;
    uint32_t OffsetX = 3, OffsetY = 4;
    uint64_t Timestamp = 0x0000000500000007ull;
    uint32_t Payload = 100;  // bytes per packet
    BYTES Data;              // Width * Height bytes, filled by MakeData
    void MakeData();
    uint32_t DataPackets() const { return uint32_t((Data.size() + Payload - 1) / Payload); }
    uint32_t TrailerId() const { return DataPackets() + 1; }
};

// The datagrams a camera sends for a block: its leader, its trailer, and any packet id of it.
BYTES LeaderDatagram(const IMAGE_BLOCK& block, size_t fieldBytes = 36, uint16_t payloadType = 1);
BYTES TrailerDatagram(const IMAGE_BLOCK& block, uint16_t payloadType = 1);
BYTES Datagram(const IMAGE_BLOCK& block, uint32_t id);

class CCamera {
public:
    explicit CCamera(uint32_t address);
    ~CCamera();
    uint32_t Address() const { return m_address; }
    void SendTo(uint16_t port) { m_port = port; }
    void Raw(const BYTES& datagram);
    void Leader(const IMAGE_BLOCK& block, size_t fieldBytes = 36, uint16_t payloadType = 1);
    void Packet(const IMAGE_BLOCK& block, uint32_t id);
    void Trailer(const IMAGE_BLOCK& block, uint16_t payloadType = 1);
    // Every packet id of the block, in the order given (default: 0..trailer).
    void Block(const IMAGE_BLOCK& block, const std::vector<uint32_t>& order = {});
    // The next PACKETRESEND command within the time; false when none came.
    bool NextResend(RESEND_REQUEST& request, uint32_t timeoutMs = 5000);

private:
    uint32_t m_address;
    uint16_t m_port = 0;
    int m_stream = -1;  // sends GVSP
    int m_gvcp = -1;    // takes resend commands on the GVCP port
};

BYTES Header(uint16_t status, uint16_t blockId, uint8_t format, uint32_t packetId);

// One announced buffer with guard bytes on both sides.
struct GUARDED_BUFFER {
    static constexpr size_t GUARD = 64;
    static constexpr uint8_t GUARD_BYTE = 0xA5;
    explicit GUARDED_BUFFER(size_t size);
    uint8_t* Data() { return Memory.data() + GUARD; }
    size_t Size() const { return Memory.size() - 2 * GUARD; }
    bool GuardsIntact() const;
    BYTES Memory;
    uint64_t Handle = 0;
    OVERLAPPED Overlapped{};
};

class CHostChannel {
public:
    CHostChannel(uint32_t cameraAddress, uint16_t channelIndex = 0);
    ~CHostChannel();
    uint16_t Port() const { return m_port; }
    bool Ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize);
    void SetParam(uint32_t id, uint32_t value);
    void Start();
    void Stop();
    void Announce(GUARDED_BUFFER& buffer);
    void Attach(GUARDED_BUFFER& buffer);
    void DetachAll();
    void Revoke(GUARDED_BUFFER& buffer);
    // The driver's waiting rule: true once the attach request has completed.
    bool Wait(GUARDED_BUFFER& buffer, DWORD timeoutMs);
    ZvGvFilter::BUFFER_INFO_RECORD Record(const GUARDED_BUFFER& buffer);
    ZvGvFilter::STATISTIC_RECORD Statistics();
    uint64_t Statistic(uint32_t index) { return Statistics().Counter[index]; }
    // Waits (bounded) until the statistic reaches the value; true when it did.
    bool AwaitStatistic(uint32_t index, uint64_t value, uint32_t timeoutMs = 5000);

    HANDLE Driver() const { return m_driver; }
    uint64_t Channel() const { return m_channel; }

private:
    HANDLE m_driver = INVALID_HANDLE_VALUE;
    int m_socket = -1;
    uint16_t m_port = 0;
    uint64_t m_channel = 0;
    bool m_started = false;
};

}  // namespace GvspTest
