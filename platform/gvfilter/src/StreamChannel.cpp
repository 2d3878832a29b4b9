#include "StreamChannel.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "SocketRegistry.h"
#include "os/Win32.h"

namespace ZvGvFilter {

namespace {

// About 100 ms of a 10 GbE stream of 9000-byte packets (the kernel charges each about 1.5 times its
// bytes): a receive thread kept off the processor that long by a busy host loses nothing.
constexpr int RECEIVE_BUFFER_BYTES = 256 << 20;
constexpr int TICK_MS = 5;
// Batches read before the time-outs are looked at again.
constexpr int BATCHES_PER_TICK = 64;
// While packets flow, the time a batch is let gather: at 10 GbE of 9000-byte packets about 40.
constexpr uint32_t IP_HEADER_SIZE = 20;

// Payload goes to frame buffers that this thread never reads again: streaming stores write
// them without first fetching each destination line into the cache.
constexpr size_t PREFETCH_AHEAD = 1024;

void CopyToBuffer(uint8_t* destination, const uint8_t* source, size_t length) {
#if defined(__SSE2__)
    const size_t head = std::min(length, size_t(-reinterpret_cast<uintptr_t>(destination) & 15));
    std::memcpy(destination, source, head);
    destination += head;
    source += head;
    length -= head;
    for (; length >= 64; length -= 64, destination += 64, source += 64) {
        // The source was written on another processor: ask for its lines well ahead.
        _mm_prefetch(reinterpret_cast<const char*>(source) + PREFETCH_AHEAD, _MM_HINT_T0);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(destination), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(destination + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(destination + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(destination + 48), d);
    }
#endif
    std::memcpy(destination, source, length);
}

// Streaming stores are seen by other threads only after a fence: before a buffer can be delivered.
void FinishCopies() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace

CStreamChannel::CStreamChannel(const OPEN_SC_RECORD& record)
    : m_record(record), m_assembler(*this, m_statistics.Counter) {
    m_socket = DuplicateStreamSocket(record.AdapterIp, record.HostPort);
    if (m_socket < 0) return;
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        close(m_socket);
        m_socket = -1;
        return;
    }
    __EnlargeReceiveBuffer();
}

CStreamChannel::~CStreamChannel() {
    Close();
    if (m_wake >= 0) close(m_wake);
    if (m_socket >= 0) close(m_socket);
}

// Frames of a fast camera arrive faster than a busy host reads them: the larger the queue, the
// fewer packets lost. Forcing needs the network-administration right; without it the system's
// own ceiling applies.
void CStreamChannel::__EnlargeReceiveBuffer() {
    const int wanted = RECEIVE_BUFFER_BYTES;
    if (setsockopt(m_socket, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof(wanted)) != 0)
        setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof(wanted));
    int obtained = 0;
    socklen_t size = sizeof(obtained);
    getsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &obtained, &size);
    m_statistics.Counter[STAT_RECEIVE_BUFFER_BYTES] = uint64_t(obtained);
    char trace[128];
    std::snprintf(trace, sizeof(trace), "zvgvfilter: stream channel %u receive buffer %d bytes", m_record.ChannelIndex,
                  obtained);
    ZvOS::OutputDebugStringA(trace);
}

bool CStreamChannel::Start() {
    if (m_running.exchange(true)) return true;
    {
        const auto guard = __CallerLock();
        m_assembler.Configure(m_settings);
        m_assembler.Restart();
    }
    // What came while the channel stood still (the tail of a block the camera sent on after the
    // stop) belongs to no block of this start.
    uint8_t stale = 0;
    while (recv(m_socket, &stale, sizeof(stale), MSG_DONTWAIT) >= 0) {}
    uint64_t drained = 0;
    while (read(m_wake, &drained, sizeof(drained)) > 0) {}
    __OpenRing();
    try {
        m_thread = std::thread(&CStreamChannel::__Run, this);
    } catch (...) {
        m_running = false;
        return false;
    }
    return true;
}

void CStreamChannel::Stop() {
    if (!m_running.exchange(false)) return;
    const uint64_t one = 1;
    if (write(m_wake, &one, sizeof(one)) < 0) {}  // the thread also sees the flag at its next tick
    if (m_thread.joinable()) m_thread.join();
    __CloseRing();
}

// Where the process may, the camera's datagrams come from a packet ring; the socket then keeps
// only datagrams too large for the adapter, which arrive in fragments that the ring does not
// take. Elsewhere the socket takes them all, as before.
void CStreamChannel::__OpenRing() {
    const bool ring = m_ring.Open(m_socket, m_record.AdapterIp, m_record.HostPort) && m_ring.Mtu() > IP_HEADER_SIZE &&
                      __KeepOnlyFragmented(m_ring.Mtu());
    if (!ring) m_ring.Close();
    char trace[128];
    std::snprintf(trace, sizeof(trace), "zvgvfilter: stream channel %u reads %s", m_record.ChannelIndex,
                  ring ? "a packet ring" : "its socket");
    ZvOS::OutputDebugStringA(trace);
}

void CStreamChannel::__CloseRing() {
    if (!m_ring.IsOpen()) return;
    m_ring.Close();
    const int none = 0;
    setsockopt(m_socket, SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof(none));
}

// The socket filter sees the UDP datagram: longer than the adapter's MTU less the IP header, it
// came in fragments.
bool CStreamChannel::__KeepOnlyFragmented(uint32_t mtu) {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, mtu - IP_HEADER_SIZE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0x40000),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    const sock_fprog program{uint16_t(sizeof(code) / sizeof(code[0])), code};
    return setsockopt(m_socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) == 0;
}

void CStreamChannel::SetParam(uint32_t id, uint32_t value) {
    const auto guard = __CallerLock();
    m_settings.Value[id] = value;
    m_assembler.Configure(m_settings);
}

bool CStreamChannel::AttachIfFree(DRIVER_BUFFER& buffer, uint8_t* memory, uint32_t size, OVERLAPPED* overlapped) {
    const auto guard = __CallerLock();
    if (m_closed || buffer.Overlapped) return false;
    buffer.Base = memory;
    buffer.Size = size;
    buffer.Overlapped = overlapped;
    m_assembler.Attach(buffer);
    return true;
}

bool CStreamChannel::IsAttached(const DRIVER_BUFFER& buffer) {
    const auto guard = __CallerLock();
    return buffer.Overlapped != nullptr;
}

void CStreamChannel::Close() {
    Stop();
    const auto guard = __CallerLock();
    m_assembler.DetachAll();
    m_closed = true;
}

void CStreamChannel::DetachAll() {
    const auto guard = __CallerLock();
    m_assembler.DetachAll();
}

void CStreamChannel::ReadRecord(const DRIVER_BUFFER& buffer, BUFFER_INFO_RECORD& record) {
    const auto guard = __CallerLock();
    record = buffer.Record;
}

void CStreamChannel::ReadStatistics(STATISTIC_RECORD& record) {
    const auto guard = __CallerLock();
    record = m_statistics;
}

// Called with the lock held: the attach request completes and the buffer is the caller's again.
void CStreamChannel::Deliver(DRIVER_BUFFER& buffer) {
    OVERLAPPED* overlapped = buffer.Overlapped;
    buffer.Overlapped = nullptr;
    if (overlapped) ZvOS::CompleteOverlapped(overlapped, ZvOS::ERROR_SUCCESS, buffer.Record.SizeFilled);
}

void CStreamChannel::AskResend(uint16_t blockId, uint32_t first, uint32_t last) {
    uint8_t command[RESEND_COMMAND_SIZE];
    m_requestId = uint16_t(m_requestId == 0xFFFF ? 1 : m_requestId + 1);
    BuildResendCommand(command, m_requestId, m_record.ChannelIndex, blockId, first, last);
    sockaddr_in camera{};
    camera.sin_family = AF_INET;
    camera.sin_addr.s_addr = htonl(m_record.CameraIp);
    camera.sin_port = htons(GVCP_PORT);
    sendto(m_socket, command, sizeof(command), MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&camera),
           sizeof(camera));
}

std::unique_lock<std::mutex> CStreamChannel::__CallerLock() {
    m_callers.fetch_add(1, std::memory_order_acq_rel);
    std::unique_lock<std::mutex> guard(m_lock);
    m_callers.fetch_sub(1, std::memory_order_acq_rel);
    return guard;
}

// The lock is held for one batch at a time: attaches, records and statistics wait for at most one
// batch, and a caller that waits gets the lock before the next batch begins. Holding it across
// many batches starved the attaches of a fast stream of buffers.
void CStreamChannel::__Run() {
    // A negative descriptor (no ring) is left out by poll.
    pollfd ready[3] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}, {m_ring.Descriptor(), POLLIN, 0}};
    while (m_running.load(std::memory_order_acquire)) {
        ready[0].revents = ready[1].revents = ready[2].revents = 0;
        const int waited = poll(ready, 3, TICK_MS);
        const uint64_t now = ZvOS::GetTickCount64();
        if (waited > 0 && ((ready[0].revents | ready[2].revents) & POLLIN))
            __ReceiveBatches((ready[0].revents & POLLIN) != 0, now);
        __LetCallersIn();
        std::lock_guard<std::mutex> guard(m_lock);
        m_assembler.Tick(now);
    }
}

void CStreamChannel::__LetCallersIn() {
    while (m_callers.load(std::memory_order_acquire) > 0) std::this_thread::yield();
}

// With a ring the socket holds only the rare fragmented datagram: it is read when it has one.
void CStreamChannel::__ReceiveBatches(bool socketReady, uint64_t nowMs) {
    for (int round = 0; round < BATCHES_PER_TICK; ++round) {
        __LetCallersIn();
        std::lock_guard<std::mutex> guard(m_lock);
        const size_t ring = m_ring.IsOpen() ? __ReceiveRingBatch(nowMs) : 0;
        socketReady = socketReady && __ReceiveBatch(nowMs) == CBlockAssembler::BATCH;
        if (ring == 0 && !socketReady) return;
    }
}

// The ring's datagrams are put where the socket would have landed them: the one copy of each byte.
size_t CStreamChannel::__ReceiveRingBatch(uint64_t nowMs) {
    CPacketRing::DATAGRAM datagrams[CBlockAssembler::BATCH];
    const size_t count = m_ring.Next(datagrams, CBlockAssembler::BATCH);
    if (count == 0) return 0;
    m_assembler.PlanBatch(count);
    bool fromCamera[CBlockAssembler::BATCH], cut[CBlockAssembler::BATCH];
    for (size_t i = 0; i < count; ++i) {
        fromCamera[i] = datagrams[i].Source == m_record.CameraIp;
        cut[i] = fromCamera[i] && !__Scatter(datagrams[i], i);
    }
    FinishCopies();  // before any buffer of the batch can be delivered
    for (size_t i = 0; i < count; ++i) m_assembler.Landed(i, datagrams[i].Length, cut[i], fromCamera[i], nowMs);
    return count;
}

// Header, slot, spill, as a receive with those three parts; false when the datagram did not fit
// (or was cut by the ring).
bool CStreamChannel::__Scatter(const CPacketRing::DATAGRAM& datagram, size_t index) {
    const LANDING& landing = m_assembler.Landing(index);
    uint8_t* const parts[3] = {m_assembler.Header(index), landing.Slot, landing.Spill};
    const size_t lengths[3] = {GVSP_HEADER_SIZE, landing.SlotLength, landing.SpillLength};
    size_t done = 0;
    for (int part = 0; part < 3 && done < datagram.Captured; ++part) {
        const size_t length = std::min(lengths[part], datagram.Captured - done);
        if (length) CopyToBuffer(parts[part], datagram.Data + done, length);
        done += length;
    }
    return done == datagram.Length;
}

// Each datagram lands straight where the assembler predicts it belongs. Returns the datagrams read.
size_t CStreamChannel::__ReceiveBatch(uint64_t nowMs) {
    constexpr size_t BATCH = CBlockAssembler::BATCH;
    mmsghdr messages[BATCH];
    iovec parts[BATCH][3];
    sockaddr_in sources[BATCH];
    m_assembler.PlanBatch(BATCH);
    for (size_t i = 0; i < BATCH; ++i) {
        const LANDING& landing = m_assembler.Landing(i);
        parts[i][0] = {m_assembler.Header(i), GVSP_HEADER_SIZE};
        parts[i][1] = {landing.Slot, landing.SlotLength};
        parts[i][2] = {landing.Spill, landing.SpillLength};
        msghdr& header = messages[i].msg_hdr;
        header = msghdr{};
        header.msg_name = &sources[i];
        header.msg_namelen = sizeof(sources[i]);
        header.msg_iov = parts[i];
        header.msg_iovlen = 3;
        messages[i].msg_len = 0;
    }
    const int received = recvmmsg(m_socket, messages, BATCH, MSG_DONTWAIT, nullptr);
    if (received <= 0) return 0;
    for (int i = 0; i < received; ++i) {
        const bool fromCamera = sources[i].sin_family == AF_INET && ntohl(sources[i].sin_addr.s_addr) == m_record.CameraIp;
        const bool truncated = (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
        m_assembler.Landed(size_t(i), messages[i].msg_len, truncated, fromCamera, nowMs);
    }
    return size_t(received);
}

}  // namespace ZvGvFilter
