#include "GvspStreamer.h"

#include <arpa/inet.h>
#include <sys/prctl.h>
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
constexpr uint32_t UNPACED_LINK_REPORTED_MBPS = 10000;
constexpr unsigned long SEND_TIMER_SLACK_NS = 1000;

uint64_t NowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

// Nanoseconds a datagram of this many bytes (IP header on) holds an Ethernet link: its frame,
// padded to the shortest, with preamble and the gap after it; rounded up, never faster.
uint64_t WireNs(size_t datagramBytes, uint32_t mbps) {
    if (mbps == 0) return 0;
    const uint64_t frame = std::max<uint64_t>(datagramBytes + Gvsp::ETHERNET_FRAMING, Gvsp::ETHERNET_MIN_FRAME);
    const uint64_t bits = 8 * (frame + Gvsp::ETHERNET_PREAMBLE_AND_GAP);
    return (bits * 1000 + mbps - 1) / mbps;
}

void SleepUntil(uint64_t ns) {
    const timespec until{time_t(ns / 1000000000ull), long(ns % 1000000000ull)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

int OpenSource(uint32_t address) {
    const int fd = OpenBoundUdp(address, 0);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &SEND_BUFFER, sizeof(SEND_BUFFER));
    return fd;
}

// SCPS's do-not-fragment bit goes into each stream packet: with it, a packet larger than the
// link's MTU never arrives and the packet size has to be found that fits.
void SetDontFragment(int fd, bool dontFragment) {
    const int mode = dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &mode, sizeof(mode));
}

}  // namespace

CGvspStreamer::CGvspStreamer(CSimCamera& camera, CGevRegisterMap& registers, uint32_t sourceAddress,
                             uint32_t linkSpeedMbps)
    : m_camera(camera), m_registers(registers), m_socket(OpenSource(sourceAddress)) {
    SetLinkSpeed(linkSpeedMbps);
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
    m_dontFragment = -1;
}

void CGvspStreamer::SetLinkSpeed(uint32_t mbps) {
    m_linkSpeedMbps = mbps;
    m_registers.SetWord(GevReg::LINK_SPEED, mbps ? mbps : UNPACED_LINK_REPORTED_MBPS);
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
        {
            std::unique_lock<std::mutex> guard(m_pipeLock);
            m_pipeCondition.wait(guard, [&] { return m_stop || m_toSend.size() < RENDERED_AHEAD; });
            if (m_stop) return;
        }
        std::vector<uint8_t> buffer;
        {
            std::lock_guard<std::mutex> guard(m_memoryLock);
            buffer.swap(m_spare);
        }
        const BLOCK_PTR block = std::make_shared<BLOCK>();
        if (!__Render(*block, buffer)) {
            std::lock_guard<std::mutex> guard(m_memoryLock);
            if (buffer.capacity() > m_spare.capacity()) m_spare.swap(buffer);
            continue;
        }
        block->MadeNs = NowNs();
        __Remember(block);
        {
            std::lock_guard<std::mutex> guard(m_pipeLock);
            m_toSend.push_back(block);
        }
        m_pipeCondition.notify_all();
    }
}

// The memory holds the newest blocks within its size and age; a block still to go out stays.
void CGvspStreamer::__Remember(const BLOCK_PTR& block) {
    std::lock_guard<std::mutex> guard(m_memoryLock);
    m_memory.push_back(block);
    m_memoryBytes += block->Data.size();
    const uint64_t oldestKept = block->MadeNs - std::min(block->MadeNs, RESEND_MEMORY_NS);
    while (m_memory.front()->Sent && (m_memoryBytes > RESEND_MEMORY_BYTES || m_memory.front()->MadeNs < oldestKept)) {
        BLOCK& oldest = *m_memory.front();
        m_memoryBytes -= oldest.Data.size();
        // Its frame memory serves the next frame unless a resend still reads it.
        if (m_memory.front().use_count() == 1 && oldest.Data.capacity() > m_spare.capacity()) m_spare.swap(oldest.Data);
        m_memory.pop_front();
    }
}

CGvspStreamer::BLOCK_PTR CGvspStreamer::__Remembered(uint16_t blockId) {
    std::lock_guard<std::mutex> guard(m_memoryLock);
    for (auto block = m_memory.rbegin(); block != m_memory.rend(); ++block)
        if ((*block)->Id == blockId) return *block;
    return nullptr;
}

void CGvspStreamer::__SendLoop() {
    prctl(PR_SET_TIMERSLACK, SEND_TIMER_SLACK_NS);  // the link's pace is kept to the microsecond
    for (;;) {
        BLOCK_PTR block;
        {
            std::unique_lock<std::mutex> guard(m_pipeLock);
            m_pipeCondition.wait(guard, [&] { return m_stop || !m_toSend.empty() || !m_resends.empty(); });
            if (m_stop) return;
            if (!m_toSend.empty()) block = m_toSend.front();
        }
        __ServeResends();
        if (!block) continue;
        {
            std::lock_guard<std::mutex> guard(m_sendLock);
            m_dropNow.swap(m_dropNext);
            m_dropNext.clear();
        }
        for (uint32_t channel = 0; channel < m_registers.StreamChannels(); ++channel)
            if (block->Cuts[channel].PacketCount) __Send(*block, channel, 0, block->Cuts[channel].PacketCount - 1, true);
        {
            std::lock_guard<std::mutex> guard(m_memoryLock);
            block->Sent = true;
        }
        {
            std::lock_guard<std::mutex> guard(m_pipeLock);
            m_toSend.pop_front();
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
        const uint32_t scps = m_registers.Word(CGevRegisterMap::ChannelRegister(GevReg::SCPS0, index));
        const uint32_t packetSize = scps & 0xFFFF;
        cut.DontFragment = (scps & GevReg::SCPS_DO_NOT_FRAGMENT) != 0;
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

// GevSCPD: timestamp ticks between the packets of a channel, in nanoseconds.
uint64_t CGvspStreamer::__PacketDelayNs(uint32_t channel) const {
    const uint64_t ticks = m_registers.Word(CGevRegisterMap::ChannelRegister(GevReg::SCPD0, channel));
    const uint64_t frequency = uint64_t(m_registers.Word(GevReg::TIMESTAMP_FREQUENCY_HIGH)) << 32 |
                               m_registers.Word(GevReg::TIMESTAMP_FREQUENCY_LOW);
    return frequency ? ticks * 1000000000ull / frequency : 0;
}

// The link is free for the next packet at m_linkFreeNs. An idle link saves up no more than
// LINK_LOOKAHEAD_NS, what a sleep on a busy machine may overrun, so packets never leave faster than
// the link carries them but for twice that sent at once. A sleep that overran by more counts as
// idle time too: the packets due meanwhile must not all go at once.
uint64_t CGvspStreamer::__AwaitLink() {
    uint64_t now = NowNs();
    if (m_linkFreeNs > now + LINK_LOOKAHEAD_NS) {
        SleepUntil(m_linkFreeNs - LINK_LOOKAHEAD_NS);
        now = NowNs();
    }
    m_linkFreeNs = std::max(m_linkFreeNs, now - std::min(now, LINK_LOOKAHEAD_NS));
    return now;
}

// Every packet is its own datagram of at most SCPS bytes, as a camera's: a packet tap sees what a
// receiver gets (a segmentation-offload message passes a veth or lo to taps uncut). The packets
// due on the link go out in one sendmmsg, so the stack is entered once per batch; a packet lost on
// the way took its time on the camera's link too.
template <class BUILD, class LOST>
uint32_t CGvspStreamer::__SendPaced(const sockaddr_in& target, uint32_t first, uint32_t last, uint32_t channel,
                                    bool dontFragment, BUILD build, LOST lost, bool serveResends) {
    uint8_t headers[BATCH][Gvsp::HEADER_SIZE];
    iovec parts[BATCH][2];
    mmsghdr messages[BATCH];
    const uint64_t delayNs = __PacketDelayNs(channel);
    const uint32_t mbps = m_linkSpeedMbps;
    uint32_t sent = 0;
    for (uint32_t id = first; id <= last && !m_stop;) {
        const uint64_t now = __AwaitLink();
        size_t count = 0;
        {
            std::lock_guard<std::mutex> guard(m_sendLock);
            if (m_dontFragment != int(dontFragment)) {
                SetDontFragment(m_socket, dontFragment);
                m_dontFragment = int(dontFragment);
            }
            for (; count < BATCH && id <= last && m_linkFreeNs <= now + LINK_LOOKAHEAD_NS; ++id) {
                msghdr& header = messages[count].msg_hdr;
                header = msghdr{};
                header.msg_name = const_cast<sockaddr_in*>(&target);
                header.msg_namelen = sizeof(target);
                header.msg_iov = parts[count];
                header.msg_iovlen = build(id, headers[count], parts[count]);
                size_t bytes = Gvsp::IP_UDP_OVERHEAD;
                for (size_t part = 0; part < header.msg_iovlen; ++part) bytes += parts[count][part].iov_len;
                m_linkFreeNs += WireNs(bytes, mbps) + delayNs;
                if (!lost(id)) ++count;
            }
            // A packet the stack refuses (too large for the link, dropped by a filter, the host's
            // port closed) is lost on its own, as on a wire: a sendmmsg that stops short stopped at
            // it, and it is not offered again. The rest of the block goes out, as from a camera's NIC.
            for (size_t done = 0; done < count;) {
                const int n = sendmmsg(m_socket, messages + done, unsigned(count - done), 0);
                if (n < 0 && errno == EINTR) continue;
                const size_t taken = n > 0 ? size_t(n) : 0;
                sent += uint32_t(taken);
                done += taken < count - done ? taken + 1 : taken;
            }
        }
        if (serveResends) __ServeResends();
    }
    return sent;
}

uint32_t CGvspStreamer::__Send(const BLOCK& block, uint32_t channel, uint32_t first, uint32_t last, bool firstSending) {
    const CUT& cut = block.Cuts[channel];
    return __SendPaced(
        cut.Target, first, std::min(last, cut.PacketCount - 1), channel, cut.DontFragment,
        [&](uint32_t id, uint8_t* header, iovec* parts) {
            __Packet(block, cut, id, header, parts);
            return 2;
        },
        [&](uint32_t id) { return __Lost(id, cut.PacketCount, firstSending); }, firstSending);
}

// As the GigE Vision standard has it: one header-only packet with the status "packet unavailable"
// for each packet asked for (up to MAX_UNAVAILABLE_ANSWERS), to the channel's current destination.
void CGvspStreamer::__SendUnavailable(const RESEND_REQUEST& request) {
    const GEV_CHANNEL channel = m_registers.Stream(request.Channel);
    if (channel.Port == 0 || channel.Address == 0) return;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(channel.Address);
    target.sin_port = htons(channel.Port);
    const uint32_t last = std::min(request.Last, request.First + MAX_UNAVAILABLE_ANSWERS - 1);
    __SendPaced(
        target, request.First, last, request.Channel, false,
        [&](uint32_t id, uint8_t* header, iovec* parts) {
            Put16(header, Gvcp::STATUS_PACKET_UNAVAILABLE);
            Put16(header + 2, request.BlockId);
            Put32(header + 4, uint32_t(id == 0 ? Gvsp::FORMAT_LEADER : Gvsp::FORMAT_PAYLOAD) << 24 | id);
            parts[0] = {header, Gvsp::HEADER_SIZE};
            return 1;
        },
        [](uint32_t) { return false; }, false);
}

void CGvspStreamer::Resend(uint16_t channel, uint16_t blockId, uint32_t first, uint32_t last) {
    ++m_resendRequests;
    if (m_ignoreResends || blockId == 0 || first > last || channel >= m_registers.StreamChannels()) return;
    {
        std::lock_guard<std::mutex> guard(m_pipeLock);
        if (m_resends.size() >= MAX_QUEUED_RESENDS) return;  // a flood of requests: the rest are lost
        m_resends.push_back({channel, blockId, first, last});
    }
    m_pipeCondition.notify_all();
}

// Resends go out before the rest of the block being sent, as a camera's do.
void CGvspStreamer::__ServeResends() {
    {
        std::lock_guard<std::mutex> guard(m_pipeLock);
        if (m_resends.empty()) return;
        m_serving.swap(m_resends);
    }
    for (const RESEND_REQUEST& request : m_serving) {
        BLOCK_PTR block = __Remembered(request.BlockId);
        if (!block) {
            __SendUnavailable(request);
            continue;
        }
        if (request.First < block->Cuts[request.Channel].PacketCount)
            m_packetsResent += __Send(*block, request.Channel, request.First, request.Last, false);
        // Let go under the lock, so that the render thread reuses the frame memory only after this.
        std::lock_guard<std::mutex> guard(m_memoryLock);
        block.reset();
    }
    m_serving.clear();
}

}  // namespace ZvSim
