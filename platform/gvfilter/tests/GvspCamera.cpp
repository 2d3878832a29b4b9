#include "GvspCamera.h"

#include "GvspPacket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace GvspTest {

namespace {

sockaddr_in Endpoint(uint32_t address, uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_addr.s_addr = htonl(address);
    endpoint.sin_port = htons(port);
    return endpoint;
}

// Port 0 lets the system choose a free port; a fixed port fails if that address and port are
// already taken. The caller owns the returned descriptor.
int BoundSocket(uint32_t address, uint16_t port) {
    const int handle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in local = Endpoint(address, port);
    if (handle < 0 || bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0)
        throw std::runtime_error("cannot bind a loopback socket");
    return handle;
}

// Network byte order, high byte first. Bits above the low 16 are dropped, which Put32 relies on
// for its second half. The vector must already reach past at + 1.
void Put16(BYTES& bytes, size_t at, uint32_t value) {
    bytes[at] = uint8_t(value >> 8);
    bytes[at + 1] = uint8_t(value);
}

void Put32(BYTES& bytes, size_t at, uint32_t value) {
    Put16(bytes, at, value >> 16);
    Put16(bytes, at + 2, value);
}

}  // namespace

// The low 16 bits of the process id form the middle two octets: pid 0x1234 with n 20 gives
// 127.18.52.20. The result is in host byte order.
uint32_t CameraAddress(uint32_t n) {
    const uint32_t pid = uint32_t(getpid());
    return 0x7F000000u | ((pid & 0xFFFF) << 8) | (n & 0xFF);
}

// The pattern depends on position and block id, so misplaced packets or bytes left from another
// block show up in a comparison: in block 7, byte 0 is 7 and byte 36 is 259 cut to 3. Call it
// before sending, because DataPackets and TrailerId count from Data.
void IMAGE_BLOCK::MakeData() {
    Data.resize(size_t(Width) * Height);
    for (size_t i = 0; i < Data.size(); ++i) Data[i] = uint8_t(i * 7 + BlockId);
}

// The format takes the top byte of the last word and the packet id the lower 24 bits: Header(0, 7,
// 3, 5) gives 00 00 00 07 03 00 00 05.
BYTES Header(uint16_t status, uint16_t blockId, uint8_t format, uint32_t packetId) {
    BYTES header(8);
    Put16(header, 0, status);
    Put16(header, 2, blockId);
    Put32(header, 4, uint32_t(format) << 24 | (packetId & 0xFFFFFF));
    return header;
}

// The GVCP port is fixed, so two cameras alive at once need different addresses.
CCamera::CCamera(uint32_t address) : m_address(address) {
    m_stream = BoundSocket(address, 0);
    m_gvcp = BoundSocket(address, ZvGvFilter::GVCP_PORT);
}

CCamera::~CCamera() {
    close(m_stream);
    close(m_gvcp);
}

void CCamera::Raw(const BYTES& datagram) {
    const sockaddr_in host = Endpoint(0x7F000001, m_port);
    // A failed assertion returns from Raw alone; the calling test runs on with the failure
    // recorded.
    ASSERT_EQ(ssize_t(datagram.size()), sendto(m_stream, datagram.data(), datagram.size(), 0,
                                               reinterpret_cast<const sockaddr*>(&host), sizeof(host)));
}

BYTES LeaderDatagram(const IMAGE_BLOCK& block, size_t fieldBytes, uint16_t payloadType) {
    BYTES packet = Header(0, block.BlockId, 1, 0);
    BYTES fields(36);
    Put16(fields, 2, payloadType);
    Put32(fields, 4, uint32_t(block.Timestamp >> 32));
    Put32(fields, 8, uint32_t(block.Timestamp));
    Put32(fields, 12, block.PixelFormat);
    Put32(fields, 16, block.Width);
    Put32(fields, 20, block.Height);
    Put32(fields, 24, block.OffsetX);
    Put32(fields, 28, block.OffsetY);
    // Cuts the leader short or pads it with zeros. With 20 bytes, the width at 16 to 19 is the
    // last field left, and height and offsets are gone.
    fields.resize(fieldBytes);
    packet.insert(packet.end(), fields.begin(), fields.end());
    return packet;
}

BYTES TrailerDatagram(const IMAGE_BLOCK& block, uint16_t payloadType) {
    BYTES packet = Header(0, block.BlockId, 2, block.TrailerId());
    BYTES fields(8);
    Put16(fields, 2, payloadType);
    Put32(fields, 4, block.Height);
    packet.insert(packet.end(), fields.begin(), fields.end());
    return packet;
}

// Id 0 is the leader and TrailerId the trailer; ids between them carry payload. For 1000 bytes at
// 100 per packet, id 10 covers bytes 900 to 999 and id 11 is the trailer. Ids past the trailer
// must not be passed, as the range would start beyond Data.
BYTES Datagram(const IMAGE_BLOCK& block, uint32_t id) {
    if (id == 0) return LeaderDatagram(block);
    if (id == block.TrailerId()) return TrailerDatagram(block);
    BYTES packet = Header(0, block.BlockId, 3, id);
    const size_t from = size_t(id - 1) * block.Payload;
    const size_t to = std::min(block.Data.size(), from + block.Payload);
    packet.insert(packet.end(), block.Data.begin() + from, block.Data.begin() + to);
    return packet;
}

void CCamera::Leader(const IMAGE_BLOCK& block, size_t fieldBytes, uint16_t payloadType) {
    Raw(LeaderDatagram(block, fieldBytes, payloadType));
}

void CCamera::Packet(const IMAGE_BLOCK& block, uint32_t id) { Raw(Datagram(block, id)); }

void CCamera::Trailer(const IMAGE_BLOCK& block, uint16_t payloadType) { Raw(TrailerDatagram(block, payloadType)); }

// A given order is sent literally, so it can leave packets out, repeat them or shuffle them.
void CCamera::Block(const IMAGE_BLOCK& block, const std::vector<uint32_t>& order) {
    if (!order.empty()) {
        for (uint32_t id : order) Packet(block, id);
        return;
    }
    for (uint32_t id = 0; id <= block.TrailerId(); ++id) Packet(block, id);
}

// Takes at most one datagram per call: one of another length or command is consumed and also
// yields false, with the request left untouched.
bool CCamera::NextResend(RESEND_REQUEST& request, uint32_t timeoutMs) {
    pollfd ready{m_gvcp, POLLIN, 0};
    if (poll(&ready, 1, int(timeoutMs)) <= 0) return false;
    uint8_t command[64];
    // A resend command is 8 header bytes plus the 12 payload bytes that its length field must
    // state.
    if (recv(m_gvcp, command, sizeof(command), 0) != 20) return false;
    if (command[0] != 0x42 || (command[2] << 8 | command[3]) != 0x0040 || (command[4] << 8 | command[5]) != 12)
        return false;
    request.Channel = uint16_t(command[8] << 8 | command[9]);
    request.BlockId = uint16_t(command[10] << 8 | command[11]);
    // Packet ids are 24 bits wide, so the bytes at 12 and 16 are left out.
    request.First = uint32_t(command[13] << 16 | command[14] << 8 | command[15]);
    request.Last = uint32_t(command[17] << 16 | command[18] << 8 | command[19]);
    return true;
}

// The whole memory, data area included, starts as guard bytes. The event is manual-reset and
// starts unsignalled, so Wait has to reset it.
GUARDED_BUFFER::GUARDED_BUFFER(size_t size) : Memory(size + 2 * GUARD, GUARD_BYTE) {
    Overlapped.hEvent = ZvOS::CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

// Walks inwards from both ends at once. For a size of 1000 the memory is 1128 bytes, and the last
// step checks indexes 63 and 1064, right beside the data.
bool GUARDED_BUFFER::GuardsIntact() const {
    for (size_t i = 0; i < GUARD; ++i)
        if (Memory[i] != GUARD_BYTE || Memory[Memory.size() - 1 - i] != GUARD_BYTE) return false;
    return true;
}

CHostChannel::CHostChannel(uint32_t cameraAddress, uint16_t channelIndex) {
    ZvGvFilter::LoadFilterDriver();
    m_socket = BoundSocket(0x7F000001, 0);
    sockaddr_in local{};
    socklen_t size = sizeof(local);
    // The port was chosen by the system, so it is read back here before the channel record needs
    // it.
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &size);
    m_port = ntohs(local.sin_port);
    ZvGvFilter::JoinStreamSocket(m_socket);
    m_driver = ZvOS::CreateFileA(ZvGvFilter::DEVICE_PATH, 0x02000000, ZvOS::FILE_SHARE_READ, nullptr,
                                 ZvOS::OPEN_EXISTING, 0x40000080, nullptr);
    ZvGvFilter::OPEN_SC_RECORD record{};
    record.CameraIp = cameraAddress;
    record.AdapterIp = 0x7F000001;
    record.HostPort = m_port;
    record.ChannelIndex = channelIndex;
    if (!Ioctl(ZvGvFilter::IOCTL_OPEN_SC, &record, sizeof(record), &m_channel, sizeof(m_channel)))
        throw std::runtime_error("IOCTL_OPEN_SC failed");
    // The size counts the IP, UDP and GVSP headers: 20 + 8 + 8 + 100 = 136. It has to agree with
    // IMAGE_BLOCK::Payload.
    SetParam(ZvGvFilter::SC_PARAM_PACKET_SIZE, 136);  // 100 payload bytes per packet
}

// Undoes the constructor in reverse. Results are ignored, so a refused stop does not keep the rest
// from being released.
CHostChannel::~CHostChannel() {
    Ioctl(ZvGvFilter::IOCTL_STOP_ACQ, &m_channel, sizeof(m_channel), nullptr, 0);
    Ioctl(ZvGvFilter::IOCTL_CLOSE_SC, &m_channel, sizeof(m_channel), nullptr, 0);
    ZvOS::CloseHandle(m_driver);
    ZvGvFilter::LeaveStreamSocket(m_socket);
    close(m_socket);
}

// Passes no OVERLAPPED, which is why Attach, whose request stays pending, calls DeviceIoControl
// itself.
bool CHostChannel::Ioctl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
    DWORD returned = 0;
    return ZvOS::DeviceIoControl(m_driver, code, const_cast<void*>(in), inSize, out, outSize, &returned, nullptr) != 0;
}

void CHostChannel::SetParam(uint32_t id, uint32_t value) {
    ZvGvFilter::SC_PARAM_RECORD record{};
    record.Channel = m_channel;
    record.ParamId = id;
    // The record carries the address of this function's own parameter, valid only until it
    // returns.
    record.ValueAddress = reinterpret_cast<uintptr_t>(&value);
    record.ValueLength = sizeof(value);
    ASSERT_TRUE(Ioctl(ZvGvFilter::IOCTL_SET_SC_PARAM, &record, sizeof(record), nullptr, 0));
}

void CHostChannel::Start() { ASSERT_TRUE(Ioctl(ZvGvFilter::IOCTL_START_ACQ, &m_channel, sizeof(m_channel), nullptr, 0)); }
void CHostChannel::Stop() { ASSERT_TRUE(Ioctl(ZvGvFilter::IOCTL_STOP_ACQ, &m_channel, sizeof(m_channel), nullptr, 0)); }

// Fills in buffer.Handle, which Attach, Revoke and Record pass on, so it has to come first.
void CHostChannel::Announce(GUARDED_BUFFER& buffer) {
    ASSERT_TRUE(Ioctl(ZvGvFilter::IOCTL_ANNOUNCE_BUFFER, &m_channel, sizeof(m_channel), &buffer.Handle, 8));
}

// The request must stay pending; completing at once fails the test. Until it completes, the
// buffer's memory and Overlapped must stay alive and in place.
void CHostChannel::Attach(GUARDED_BUFFER& buffer) {
    DWORD returned = 0;
    ASSERT_FALSE(ZvOS::DeviceIoControl(m_driver, ZvGvFilter::IOCTL_ATTACH_BUFFER, &buffer.Handle, 8, buffer.Data(),
                                       DWORD(buffer.Size()), &returned, &buffer.Overlapped));
    ASSERT_EQ(ZvOS::ERROR_IO_PENDING, ZvOS::GetLastError());
}

void CHostChannel::DetachAll() {
    ASSERT_TRUE(Ioctl(ZvGvFilter::IOCTL_DETACH_ALL_BUFFER, &m_channel, sizeof(m_channel), nullptr, 0));
}

void CHostChannel::Revoke(GUARDED_BUFFER& buffer) {
    ASSERT_TRUE(Ioctl(ZvGvFilter::IOCTL_REVOKE_BUFFER, &buffer.Handle, 8, nullptr, 0));
}

bool CHostChannel::Wait(GUARDED_BUFFER& buffer, DWORD timeoutMs) {
    DWORD bytes = 0;
    if (ZvOS::GetOverlappedResult(m_driver, &buffer.Overlapped, &bytes, FALSE)) {
        ZvOS::ResetEvent(buffer.Overlapped.hEvent);
        return true;
    }
    // Any other error means the request has ended without success, which still counts as
    // completed.
    if (ZvOS::GetLastError() != ZvOS::ERROR_IO_INCOMPLETE) return true;
    if (ZvOS::WaitForSingleObject(buffer.Overlapped.hEvent, timeoutMs) != ZvOS::WAIT_OBJECT_0) return false;
    if (!ZvOS::GetOverlappedResult(m_driver, &buffer.Overlapped, &bytes, TRUE)) return false;
    ZvOS::ResetEvent(buffer.Overlapped.hEvent);
    return true;
}

// Returns a value, so it uses EXPECT: gtest's ASSERT macros need a void function. The record is
// zeroed first in case the call fails.
ZvGvFilter::BUFFER_INFO_RECORD CHostChannel::Record(const GUARDED_BUFFER& buffer) {
    ZvGvFilter::BUFFER_INFO_RECORD record{};
    EXPECT_TRUE(Ioctl(ZvGvFilter::IOCTL_GET_BUFFER_INFO, &buffer.Handle, 8, &record, sizeof(record)));
    return record;
}

ZvGvFilter::STATISTIC_RECORD CHostChannel::Statistics() {
    ZvGvFilter::STATISTIC_RECORD record{};
    EXPECT_TRUE(Ioctl(ZvGvFilter::IOCTL_GET_SC_STATISTIC_INFO, &m_channel, 8, &record, sizeof(record)));
    return record;
}

// Passing the value also counts as reaching it. The counter is read before the clock, so even a
// timeout of 0 gets one look.
bool CHostChannel::AwaitStatistic(uint32_t index, uint64_t value, uint32_t timeoutMs) {
    const ULONGLONG until = ZvOS::GetTickCount64() + timeoutMs;
    while (Statistic(index) < value) {
        if (ZvOS::GetTickCount64() >= until) return false;
        ZvOS::Sleep(1);
    }
    return true;
}

}  // namespace GvspTest
