#include "GvspStreamer.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "GvcpWire.h"
#include "UdpSocket.h"

namespace ZvSim {

namespace {

using Gvcp::Put16;
using Gvcp::Put32;

constexpr uint32_t FRAME_WAIT_MS = 50;
constexpr uint32_t IDLE_POLL_MS = 2;
constexpr size_t BATCH = 128;  // packets per sendmmsg
constexpr int SEND_BUFFER = 8 << 20;
constexpr uint32_t IMAGE_LEADER = 36;
constexpr uint32_t CHUNK_LEADER = 12;

uint64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

int OpenSource(uint32_t address) {
    const int fd = OpenBoundUdp(address, 0);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &SEND_BUFFER, sizeof(SEND_BUFFER));
    return fd;
}

}  // namespace

CGvspStreamer::CGvspStreamer(CSimCamera& camera, CGevRegisterMap& registers, uint32_t sourceAddress)
    : m_camera(camera), m_registers(registers), m_socket(OpenSource(sourceAddress)) {
    m_renderThread = std::thread([this] { __RenderLoop(); });
    m_sendThread = std::thread([this] { __SendLoop(); });
}

CGvspStreamer::~CGvspStreamer() {
    {
        std::lock_guard<std::mutex> guard(m_pipeLock);
        m_stop = true;
    }
    m_pipeCondition.notify_all();
    m_renderThread.join();
    m_sendThread.join();
    close(m_socket);
}

void CGvspStreamer::SetSource(uint32_t address) {
    const int fd = OpenSource(address);
    std::lock_guard<std::mutex> guard(m_sendLock);
    close(m_socket);
    m_socket = fd;
}

void CGvspStreamer::SetLoss(double ratio) {
    std::lock_guard<std::mutex> guard(m_sendLock);
    m_lossRatio = std::clamp(ratio, 0.0, 1.0);
}

void CGvspStreamer::DropPackets(const std::vector<uint32_t>& packetIds) {
    std::lock_guard<std::mutex> guard(m_sendLock);
    m_dropNext = packetIds;
}

void CGvspStreamer::IgnoreResends(bool ignore) { m_ignoreResends = ignore; }

void CGvspStreamer::ClearFaults() {
    std::lock_guard<std::mutex> guard(m_sendLock);
    m_lossRatio = 0;
    m_dropNext.clear();
    m_ignoreResends = false;
}

// Frames are made while the one before goes out, so a camera at line rate takes each frame when
// it is due: the frame clock skips a frame that is taken late.
void CGvspStreamer::__RenderLoop() {
    for (;;) {
        uint64_t index = 0;
        {
            std::unique_lock<std::mutex> guard(m_pipeLock);
            m_pipeCondition.wait(guard, [&] { return m_stop || m_rendered - m_sent < RENDERED_AHEAD; });
            if (m_stop) return;
            index = m_rendered;
        }
        BLOCK& slot = m_ring[index % KEPT_BLOCKS];
        std::vector<uint8_t> buffer;
        {
            // The oldest block's memory is reused; it can no longer be resent.
            std::lock_guard<std::mutex> guard(m_ringLock);
            slot.Id = 0;
            buffer.swap(slot.Data);
        }
        BLOCK block;
        const bool rendered = __Render(block, buffer);
        {
            std::lock_guard<std::mutex> guard(m_ringLock);
            if (rendered)
                slot = std::move(block);
            else
                slot.Data.swap(buffer);
        }
        if (!rendered) continue;
        {
            std::lock_guard<std::mutex> guard(m_pipeLock);
            ++m_rendered;
        }
        m_pipeCondition.notify_all();
    }
}

void CGvspStreamer::__SendLoop() {
    for (;;) {
        uint64_t index = 0;
        {
            std::unique_lock<std::mutex> guard(m_pipeLock);
            m_pipeCondition.wait(guard, [&] { return m_stop || m_sent < m_rendered; });
            if (m_stop) return;
            index = m_sent;
        }
        {
            std::lock_guard<std::mutex> guard(m_sendLock);
            m_dropNow.swap(m_dropNext);
            m_dropNext.clear();
        }
        // Only the render thread replaces ring entries, and never one that waits to go out: the
        // block needs no lock while it goes out.
        const BLOCK& slot = m_ring[index % KEPT_BLOCKS];
        for (uint32_t channel = 0; channel < m_registers.StreamChannels(); ++channel)
            if (slot.Cuts[channel].PacketCount) __Send(slot, channel, 0, slot.Cuts[channel].PacketCount - 1, true);
        {
            std::lock_guard<std::mutex> guard(m_pipeLock);
            ++m_sent;
        }
        m_pipeCondition.notify_all();
    }
}

bool CGvspStreamer::__Render(BLOCK& block, std::vector<uint8_t>& buffer) {
    // The payload size is fixed only while the camera acquires: the buffer is sized then.
    if (!m_camera.IsAcquiring()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_POLL_MS));
        return false;
    }
    const uint64_t payload = m_camera.PayloadSize();
    if (buffer.size() < payload) buffer.resize(payload);
    FRAME_INFO info;
    const size_t size = m_camera.NextFrame(buffer.data(), buffer.size(), info, FRAME_WAIT_MS);
    if (size == 0) return false;
    // Frames made while every channel is closed are lost, as on a real camera.
    bool open = false;
    for (uint32_t index = 0; index < m_registers.StreamChannels(); ++index) {
        const GEV_CHANNEL channel = m_registers.Stream(index);
        CUT& cut = block.Cuts[index];
        cut = CUT{};
        if (channel.Port == 0 || channel.Address == 0) continue;
        const uint32_t packetSize = m_registers.Word(CGevRegisterMap::ChannelRegister(GevReg::SCPS0, index)) & 0xFFFF;
        cut.PacketPayload = packetSize > Gvsp::PACKET_OVERHEAD ? packetSize - Gvsp::PACKET_OVERHEAD : 4;
        cut.PacketCount = uint32_t((size + cut.PacketPayload - 1) / cut.PacketPayload) + 2;
        cut.Target.sin_family = AF_INET;
        cut.Target.sin_addr.s_addr = htonl(channel.Address);
        cut.Target.sin_port = htons(channel.Port);
        open = true;
    }
    if (!open) return false;
    block.Size = size;
    block.Id = Gvsp::BlockId(info.BlockId);
    const bool chunk = info.PayloadType != PAYLOAD_IMAGE;
    uint8_t* leader = block.Leader;
    Put16(leader + 2, chunk ? Gvsp::PAYLOAD_TYPE_CHUNK : Gvsp::PAYLOAD_TYPE_IMAGE);
    Put32(leader + 4, uint32_t(info.TimestampNs >> 32));
    Put32(leader + 8, uint32_t(info.TimestampNs));
    block.LeaderSize = chunk ? CHUNK_LEADER : IMAGE_LEADER;
    if (!chunk) {
        Put32(leader + 12, info.PixelFormat);
        Put32(leader + 16, info.Width);
        Put32(leader + 20, info.Height);
        Put32(leader + 24, info.OffsetX);
        Put32(leader + 28, info.OffsetY);
        Put16(leader + 32, info.PaddingX);
        Put16(leader + 34, 0);
    }
    Put16(block.Trailer, 0);
    Put16(block.Trailer + 2, chunk ? Gvsp::PAYLOAD_TYPE_CHUNK : Gvsp::PAYLOAD_TYPE_IMAGE);
    Put32(block.Trailer + 4, chunk ? uint32_t(size) : info.Height);
    block.Data.swap(buffer);
    return true;
}

bool CGvspStreamer::__Lost(uint32_t packetId, uint32_t packetCount, bool firstSending) {
    if (!firstSending) return false;
    if (std::find(m_dropNow.begin(), m_dropNow.end(), packetId) != m_dropNow.end()) return true;
    if (m_lossRatio <= 0 || packetId == 0 || packetId + 1 == packetCount) return false;
    m_random ^= m_random << 13;
    m_random ^= m_random >> 7;
    m_random ^= m_random << 17;
    return double(m_random >> 11) / double(1ull << 53) < m_lossRatio;
}

void CGvspStreamer::__Pace(uint32_t delayTicks, uint64_t& nextNs) {
    // Timestamp ticks are nanoseconds (1 GHz).
    const uint64_t now = NowNs();
    if (nextNs > now) {
        const timespec until{time_t(nextNs / 1000000000ull), long(nextNs % 1000000000ull)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    }
    nextNs = std::max(nextNs, now) + delayTicks;
}

// One packet's header and its part of the block, at parts[0] and parts[1].
void CGvspStreamer::__Packet(const BLOCK& block, const CUT& cut, uint32_t id, uint8_t* header, iovec* parts) const {
    Put16(header, 0);
    Put16(header + 2, block.Id);
    const uint8_t format = id == 0 ? Gvsp::FORMAT_LEADER
                           : id + 1 == cut.PacketCount ? Gvsp::FORMAT_TRAILER
                                                       : Gvsp::FORMAT_PAYLOAD;
    Put32(header + 4, uint32_t(format) << 24 | id);
    parts[0] = {header, Gvsp::HEADER_SIZE};
    if (format == Gvsp::FORMAT_LEADER) {
        parts[1] = {const_cast<uint8_t*>(block.Leader), block.LeaderSize};
    } else if (format == Gvsp::FORMAT_TRAILER) {
        parts[1] = {const_cast<uint8_t*>(block.Trailer), sizeof(block.Trailer)};
    } else {
        const size_t offset = size_t(id - 1) * cut.PacketPayload;
        parts[1] = {const_cast<uint8_t*>(block.Data.data()) + offset, std::min<size_t>(cut.PacketPayload, block.Size - offset)};
    }
}

// Every packet is its own datagram of at most SCPS bytes, as a camera's: a packet tap sees what a
// receiver gets (a segmentation-offload message passes a veth or lo to taps uncut). Unpaced
// packets go out in batches of one sendmmsg each, so the stack is entered once per batch.
uint32_t CGvspStreamer::__Send(const BLOCK& block, uint32_t channel, uint32_t first, uint32_t last, bool firstSending) {
    std::lock_guard<std::mutex> guard(m_sendLock);
    uint8_t headers[BATCH][Gvsp::HEADER_SIZE];
    iovec parts[BATCH][2];
    mmsghdr messages[BATCH];
    const CUT& cut = block.Cuts[channel];
    const uint32_t delayTicks = m_registers.Word(CGevRegisterMap::ChannelRegister(GevReg::SCPD0, channel));
    uint64_t nextNs = 0;
    uint32_t sent = 0;
    last = std::min(last, cut.PacketCount - 1);
    for (uint32_t id = first; id <= last;) {
        size_t count = 0;
        for (; count < (delayTicks ? 1 : BATCH) && id <= last; ++id) {
            if (__Lost(id, cut.PacketCount, firstSending)) continue;
            __Packet(block, cut, id, headers[count], parts[count]);
            msghdr& header = messages[count].msg_hdr;
            header = msghdr{};
            header.msg_name = const_cast<sockaddr_in*>(&cut.Target);
            header.msg_namelen = sizeof(cut.Target);
            header.msg_iov = parts[count];
            header.msg_iovlen = 2;
            ++count;
        }
        if (delayTicks && count) __Pace(delayTicks, nextNs);
        for (size_t done = 0; done < count;) {
            const int n = sendmmsg(m_socket, messages + done, unsigned(count - done), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return sent;  // the host went away; the next block tries again
            sent += uint32_t(n);
            done += size_t(n);
        }
    }
    return sent;
}

void CGvspStreamer::Resend(uint16_t channel, uint16_t blockId, uint32_t first, uint32_t last) {
    ++m_resendRequests;
    if (m_ignoreResends || blockId == 0 || first > last || channel >= m_registers.StreamChannels()) return;
    std::lock_guard<std::mutex> guard(m_ringLock);
    for (const BLOCK& block : m_ring) {
        if (block.Id != blockId || first >= block.Cuts[channel].PacketCount) continue;
        m_packetsResent += __Send(block, channel, first, last, false);
        return;
    }
}

}  // namespace ZvSim
