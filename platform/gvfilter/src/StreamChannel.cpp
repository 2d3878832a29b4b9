#include "StreamChannel.h"

#include <arpa/inet.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sock_diag.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <system_error>
#include <thread>

#include "ReceivePriority.h"
#include "SocketRegistry.h"
#include "os/Win32.h"

namespace ZvGvFilter {

namespace {

// The channel whose receive thread this is, if any.
thread_local const CStreamChannel* t_receiving = nullptr;

// About 100 ms of a 10 GbE stream of 9000-byte packets (the kernel charges each about 1.5 times its
// bytes): a receive thread kept off the processor that long by a busy host loses nothing.
constexpr int RECEIVE_BUFFER_BYTES = 256 << 20;
// What a receive thread kept off the processor should find room for: this long of the adapter's
// full rate, at the kernel's charge of about 1.5 times a datagram's bytes.
constexpr uint64_t HOLD_MS = 100;
constexpr uint64_t QUEUE_CHARGE_PERCENT = 150;
constexpr int TICK_MS = 5;
// The part of a packet size before the UDP payload.
constexpr uint32_t UDP_IP_HEADERS = 28;
// Batches read before the time-outs are looked at again.
constexpr int BATCHES_PER_TICK = 64;
// A drain that stops at that limit leaves datagrams queued, answers to resends among them: the
// time-outs wait until the queue is read, so that those are not asked for again, at most this long
// after the first such drain for a receiver that does not catch up, whose losses are still asked
// for and blocks time out.
constexpr uint64_t BEHIND_TICK_MS = 50;
// Looks at a waiting caller this often before sleeping: one on another processor takes the lock at once.
constexpr int CALLER_SPINS = 16;
// While packets flow they are let gather this long between two reads: the thread is woken a few
// times a block, not once every few packets (some 17,000 times a second at 1 Gb/s of 1500-byte
// packets), and the sender's soft interrupt wakes nobody. A block's trailer ends the pause early
// (with a ring its arrival, on the socket the time it is due). A hole is seen, and asked for, at
// most this much after the packets that show it came; the time-outs are looked at after every pause.
constexpr int64_t GATHER_NS = 2 * 1000 * 1000;
// With a ring they gather longer, and a hole is asked for up to this much later: a block of a
// 1 Gb/s link, some 34 ms, costs 3 wake-ups instead of 17. On a busy host each wake-up finds the
// caches cold and costs tens of microseconds: with 6 ms pauses (6 wake-ups a block) the thread
// used a fifth more CPU per frame. On the socket a 6 ms pause cost 7 % more CPU per frame at
// 10 Gb/s than it saved.
constexpr int64_t RING_GATHER_NS = 12 * 1000 * 1000;
// With a ring at most this much of a block is left to read after its trailer: a fast link's block
// is copied while it comes, not all after its last packet.
constexpr int64_t MOST_GATHERED_BYTES = 2 << 20;
// A trailer due within this long is waited for until its due time: it waits at most this much
// when it comes early.
constexpr int64_t NEAR_TRAILER_NS = 500 * 1000;
// Shorter pauses than this save no wake-ups: the thread then waits for the next packet.
constexpr int64_t SHORTEST_PAUSE_NS = 50 * 1000;
// What gathers in a pause fills at most this share of the receive queue, which the kernel charges
// about twice a datagram's bytes: a small queue (an ordinary user's, without the right to force a
// large one) at a fast link gets short pauses rather than drops.
constexpr int64_t QUEUE_SHARE_FOR_PAUSE = 8;
// Without a ring the answers to resend commands fill at most this share of the receive queue at
// once, the rest is the stream's, which goes on meanwhile.
constexpr uint64_t ANSWER_SHARE = 2;

// Payload goes to frame buffers that this thread does not read again: streaming stores write them
// without first fetching each destination line into the cache, 32 bytes at a time where the
// processor has AVX2 (a fifth faster than 16 at a time from a ring's cold packets). They write whole
// lines only: the lines a packet shares with its neighbours are written as usual, since a line
// that streaming and ordinary stores share is written to memory half and fetched back.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void StreamToBuffer(uint8_t* destination, const uint8_t* source, size_t length) {
    const size_t head = std::min(length, size_t(-reinterpret_cast<uintptr_t>(destination) & 63));
    std::memcpy(destination, source, head);
    destination += head;
    source += head;
    length -= head;
    for (; length >= 64; length -= 64, destination += 64, source += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(destination), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(destination + 32), b);
    }
    std::memcpy(destination, source, length);
}
// Asked at load time, before the processor's features are known to the run-time otherwise.
bool HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool STREAMING_STORES = HasAvx2();
#endif

void CopyToBuffer(uint8_t* destination, const uint8_t* source, size_t length) {
#if defined(__x86_64__)
    if (STREAMING_STORES) return StreamToBuffer(destination, source, length);
#endif
    std::memcpy(destination, source, length);
}

// Streaming stores are seen by other threads only after a fence: one after a batch's copies, before
// the first datagram is handed over and its block may be delivered. A fence per datagram waited for
// each one's stores to reach memory.
void FenceCopies() {
#if defined(__x86_64__)
    if (STREAMING_STORES) _mm_sfence();
#endif
}

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

CStreamChannel::CStreamChannel(const OPEN_SC_RECORD& record)
    : m_record(record), m_assembler(*this, m_statistics.Counter), m_ring(new CPacketRing) {
    m_socket = DuplicateStreamSocket(record.AdapterIp, record.HostPort);
    if (m_socket < 0) return;
    m_finished.reserve(64);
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
    __ReadQueueBytes();
    char trace[320];
    const int length = std::snprintf(trace, sizeof(trace), "zvgvfilter: stream channel %u receive buffer %d bytes",
                                     m_record.ChannelIndex, m_queueBytes);
    // What a user without the right to force it gets is at most twice the system's ceiling.
    const uint64_t mbps = AdapterMbpsOf(m_record.AdapterIp);
    const uint64_t needed = mbps * 1000000 / 8 * HOLD_MS / 1000 * QUEUE_CHARGE_PERCENT / 100;
    std::ifstream ceiling("/proc/sys/net/core/rmem_max");
    uint64_t limit = 0;
    if (uint64_t(m_queueBytes) < needed && ceiling >> limit && length > 0 && size_t(length) < sizeof(trace))
        std::snprintf(trace + length, sizeof(trace) - size_t(length),
                      ", below the %" PRIu64 " bytes that %" PRIu64 " ms of the adapter's %" PRIu64
                      " Mb/s take: net.core.rmem_max %" PRIu64 " limits it (%" PRIu64 " or more holds them)",
                      needed, HOLD_MS, mbps, limit, (needed + 1) / 2);
    ZvOS::OutputDebugStringA(trace);
}

// Called with the lock held, or before the channel is shared.
void CStreamChannel::__ReadQueueBytes() {
    int obtained = 0;
    socklen_t size = sizeof(obtained);
    getsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &obtained, &size);
    m_queueBytes = obtained;
    m_statistics.Counter[STAT_RECEIVE_BUFFER_BYTES] = uint64_t(obtained);
}

bool CStreamChannel::Start() {
    if (m_running.exchange(true)) return true;
    uint32_t packetSize = 0;
    {
        const auto guard = __CallerLock();
        m_assembler.Configure(m_settings);
        m_assembler.Restart();
        packetSize = m_settings.Value[SC_PARAM_PACKET_SIZE];
    }
    // What came while the channel stood still (the tail of a block the camera sent on after the
    // stop) belongs to no block of this start.
    uint8_t stale = 0;
    while (recv(m_socket, &stale, sizeof(stale), MSG_DONTWAIT) >= 0) {}
    uint64_t drained = 0;
    while (read(m_wake, &drained, sizeof(drained)) > 0) {}
    __OpenRing(packetSize);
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
    if (write(m_wake, &one, sizeof(one)) < 0) {}  // fails only with the counter full: the wait ends then too
    if (m_thread.joinable()) m_thread.join();
    if (m_remade.valid()) m_remade.get();  // its ring closes with it
    m_ring->Close();
}

// Where the process may, the camera's datagrams come from a packet ring, filled in the sender's
// soft interrupt; elsewhere the socket takes them all, as for any user.
void CStreamChannel::__OpenRing(uint32_t packetSize) {
    m_ring->Open(m_socket, m_record.AdapterIp, m_record.HostPort, packetSize);
    __UseRing(std::move(m_ring));
}

void CStreamChannel::__UseRing(std::unique_ptr<CPacketRing> ring) {
    m_ring = std::move(ring);
    const bool open = m_ring->IsOpen();
    char trace[128];
    if (open)
        std::snprintf(trace, sizeof(trace), "zvgvfilter: stream channel %u reads a packet ring of %zu MiB",
                      m_record.ChannelIndex, m_ring->Bytes() >> 20);
    else
        std::snprintf(trace, sizeof(trace), "zvgvfilter: stream channel %u reads its socket", m_record.ChannelIndex);
    ZvOS::OutputDebugStringA(trace);
    // The socket's queue holds the answers to resend commands too: they are asked for a share of it
    // at a time (the queue as it is now: whoever holds the socket may have set it since the open).
    std::lock_guard<std::mutex> guard(m_lock);
    __ReadQueueBytes();
    m_assembler.SetAnswerRoom(open ? 0 : uint64_t(m_queueBytes) / ANSWER_SHARE);
    // The kernel counts what a ring's filter kept from the socket among its drops: none was a loss.
    if (!open) __QueueDrops(m_queueDrops);
}

// The camera was given a larger packet size while it streams. Closing a large ring and making
// one take the kernel a few frame times, more on a busy host: meanwhile the socket takes the whole
// stream, read as it comes, so that the blocks of those frames do not arrive all at once, more
// than the buffers attached. What the ring holds came before and is read first.
void CStreamChannel::__RemakeRing(uint32_t packetSize, DRAINED& drained) {
    m_ring->HandBackToSocket();
    __DrainAll(&CStreamChannel::__ReceiveRingBatch, drained);
    std::shared_ptr<CPacketRing> old(std::move(m_ring));
    __UseRing(std::unique_ptr<CPacketRing>(new CPacketRing));
    const auto make = [this, old, packetSize] {
        old->Close();
        std::unique_ptr<CPacketRing> ring(new CPacketRing);
        ring->Open(m_socket, m_record.AdapterIp, m_record.HostPort, packetSize);
        return ring;
    };
    try {
        m_remade = std::async(std::launch::async, [this, make] {
            std::unique_ptr<CPacketRing> ring = make();
            // The ring takes the stream's datagrams from now on, the socket no longer: the receive
            // thread may be waiting on the socket alone.
            const uint64_t one = 1;
            if (write(m_wake, &one, sizeof(one)) < 0) {}
            return ring;
        });
    } catch (const std::system_error&) {
        __UseRing(make());
        __DrainAll(&CStreamChannel::__ReceiveBatch, drained);  // what the socket took meanwhile came first
    }
}

// True when a ring made again took over from the socket.
bool CStreamChannel::__TakeRemadeRing() {
    if (!m_remade.valid() || m_remade.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    uint64_t woken = 0;
    if (read(m_wake, &woken, sizeof(woken)) < 0) {}  // a stop's wake-up too: the loop sees the stop first
    __UseRing(m_remade.get());
    return true;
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

// Called with the lock held: the buffer is the caller's again. A request the receive thread
// finished completes after the batch and runs its routine there, which may call the channel;
// one given back at a caller's ask (detach, close) completes at once and runs none.
void CStreamChannel::Deliver(DRIVER_BUFFER& buffer) {
    OVERLAPPED* overlapped = buffer.Overlapped;
    buffer.Overlapped = nullptr;
    if (!overlapped) return;
    if (t_receiving == this) m_finished.push_back({overlapped, buffer.Record.SizeFilled});
    else ZvOS::CompleteOverlapped(overlapped, ZvOS::ERROR_SUCCESS, buffer.Record.SizeFilled);
}

void CStreamChannel::__CompleteFinished() {
    for (const auto& finished : m_finished) ZvOS::CompleteOverlappedAndRun(finished.first, ZvOS::ERROR_SUCCESS, finished.second);
    m_finished.clear();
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
    t_receiving = this;
    CReceivePriority priority;
    DRAINED drained;
    m_pace = PACE{};
    int64_t drainEnd = MonotonicNs();
    m_behindSinceMs = 0;
    while (m_running.load(std::memory_order_acquire)) {
        const bool waited = !drained.More;
        const int64_t pauseNs = waited ? __PauseNs(drained) : 0;
        // Idle with no block open nothing is due before a packet comes: no time-out, no resend.
        // Such a wait began before the packets did and tells nothing of their pace.
        const bool untimed = pauseNs <= 0 && !drained.BlockOpen;
        const bool socketReady = waited && __Wait(pauseNs, untimed);
        const uint64_t now = ZvOS::GetTickCount64();
        const int64_t drainStart = MonotonicNs();
        drained = __ReceiveBatches(now, socketReady);
        if (waited && !untimed) __TrackPace(drained, drainStart - drainEnd);
        __LetCallersIn();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The clock again: a ring made again in the drain took long enough for a resend asked at
            // the earlier time to pass for lost at the next tick.
            const uint64_t tickMs = ZvOS::GetTickCount64();
            __WatchQueueDrops(tickMs);
            if (__TickDue(drained, tickMs)) m_assembler.Tick(tickMs);
            drained.BeforeTrailer = m_assembler.PacketsBeforeTrailer();
            drained.BlockOpen = m_assembler.HasOpenBlock();
            drained.AwaitsLate = m_assembler.AwaitsLatePackets();
        }
        __CompleteFinished();
        priority.Watch();
        drainEnd = MonotonicNs();
    }
    __CompleteFinished();
}

// The bound counts from the end of the first drain that stopped at its limit, not from the last
// tick: a thread kept off the processor longer, or slow to read one drain (a busy host), would
// tick at once, among the answers it has not read.
bool CStreamChannel::__TickDue(const DRAINED& drained, uint64_t nowMs) {
    if (!drained.More) {
        m_behindSinceMs = 0;
        return true;
    }
    if (m_behindSinceMs == 0) m_behindSinceMs = nowMs;
    if (nowMs - m_behindSinceMs < BEHIND_TICK_MS) return false;
    m_behindSinceMs = nowMs;
    return true;
}

// Called with the lock held. Without a ring, what the socket's queue dropped may have been answers
// to resend commands, which nothing else would tell before the resend time-out.
void CStreamChannel::__WatchQueueDrops(uint64_t nowMs) {
    uint32_t drops = 0;
    if (m_ring->IsOpen() || !__QueueDrops(drops)) return;
    if (drops != m_queueDrops) m_assembler.QueueDropped(nowMs);
    m_queueDrops = drops;
}

// The datagrams the socket's queue dropped so far; false where the kernel does not tell.
bool CStreamChannel::__QueueDrops(uint32_t& drops) const {
    uint32_t memory[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof(memory);
    if (getsockopt(m_socket, SOL_SOCKET, SO_MEMINFO, memory, &size) != 0 || size <= SK_MEMINFO_DROPS * sizeof(uint32_t))
        return false;
    drops = memory[SK_MEMINFO_DROPS];
    return true;
}

// Idle (pause 0), the first packet ends the wait, or the next tick unless it is untimed; while
// packets flow, only a stop, a trailer in the ring or a datagram the socket keeps beside a ring
// ends the pause early. A stop ends any wait. True when the socket has datagrams.
bool CStreamChannel::__Wait(int64_t pauseNs, bool untimed) {
    // Without a ring every datagram comes to the socket: in a pause it is not looked at. Negative
    // descriptors are left out by poll.
    const int socket = m_ring->IsOpen() || pauseNs <= 0 ? m_socket : -1;
    pollfd ready[4] = {{m_wake, POLLIN, 0}, {m_ring->TrailerSignal(), POLLIN, 0}, {socket, POLLIN, 0},
                       {m_ring->Descriptor(), POLLIN, 0}};
    const int64_t wait = pauseNs > 0 ? pauseNs : TICK_MS * int64_t(1000000);
    const timespec until{time_t(wait / 1000000000), long(wait % 1000000000)};
    ppoll(ready, pauseNs > 0 ? 3 : 4, untimed ? nullptr : &until, nullptr);
    if (ready[1].revents & POLLIN) m_ring->ClearTrailerSignal();
    return (ready[2].revents & POLLIN) != 0;
}

// 0 when the thread should wait for the next packet instead.
int64_t CStreamChannel::__PauseNs(const DRAINED& drained) const {
    if (drained.Datagrams == 0) return 0;
    const bool ring = m_ring->IsOpen();
    const int64_t most = ring ? RING_GATHER_NS : GATHER_NS;
    if (m_pace.PacketNs <= 0) return most;
    const double bytesPerNs = m_pace.PacketBytes / m_pace.PacketNs;
    // What gathered is read when the pause ends, with a ring after the trailer that ended it.
    const int64_t gathered = ring ? MOST_GATHERED_BYTES : m_queueBytes / QUEUE_SHARE_FOR_PAUSE;
    int64_t pause = std::min(most, int64_t(double(gathered) / bytesPerNs));
    // A fast link fills the ring's bound in a short pause: after a delivered block such a pause
    // mostly ends before the next block begins, a wake-up for nothing, so the thread waits for
    // the next block's first packet instead. A slow link's pause still gathers the next leader.
    if (ring && !drained.BlockOpen && pause < most / 2) return 0;
    // A block past its trailer waits only for the packets asked again: their answers are read
    // soon after they come, not after a whole pause of the next block.
    if (ring && drained.AwaitsLate) pause = std::min(pause, NEAR_TRAILER_NS);
    // Inside a block whose end is known the ring's pause lasts until half that much is left to
    // come, and then the trailer ends the next: a fast link's block costs three wake-ups (its
    // leader, its middle, its trailer), not one for every bound gathered. A camera faster than its
    // pace brings the trailer, and the wake-up, earlier, with more left to read.
    if (ring && drained.BeforeTrailer > 0) {
        const int64_t left = int64_t(double(drained.BeforeTrailer) * m_pace.PacketNs);
        pause = left <= pause ? most : std::min(most, left - pause / 2);
    }
    // On the socket a block's last packet is not left waiting out a pause: the pause ends halfway
    // to the time it is due at the pace, so that a camera that sends faster than it did lately (a
    // busy sender catching up) keeps its trailer waiting at most half the time left, and at the
    // due time once that is near (fewer wake-ups at a fast link, where a block lasts a few ms);
    // close to it the thread waits for the packets themselves.
    if (!ring && drained.BeforeTrailer > 0) {
        const int64_t due = int64_t(double(drained.BeforeTrailer) * m_pace.PacketNs);
        pause = std::min(pause, std::max(due / 2, std::min(due, NEAR_TRAILER_NS)));
    }
    return pause < SHORTEST_PAUSE_NS ? 0 : pause;
}

// What came while the thread waited tells the camera's pace; the fastest lately counts, since a
// camera (or a host) that fell behind catches up at it, and a pause sized for a slower pace would
// then keep the trailer waiting. It follows a slower camera by a sixteenth a wait.
void CStreamChannel::__TrackPace(const DRAINED& drained, int64_t waitedNs) {
    if (drained.Datagrams == 0 || waitedNs <= 0) return;
    const double packetNs = double(waitedNs) / double(drained.Datagrams);
    m_pace.PacketNs = m_pace.PacketNs > 0 ? std::min(packetNs, m_pace.PacketNs * (1 + 1.0 / 16)) : packetNs;
    m_pace.PacketBytes = double(drained.Bytes) / double(drained.Datagrams);
}

// At real-time priority a yield lets no ordinary thread run: a caller that waits on this
// processor gets it while the thread sleeps a moment.
void CStreamChannel::__LetCallersIn() {
    constexpr timespec MOMENT{0, 20 * 1000};
    for (int spins = 0; m_callers.load(std::memory_order_acquire) > 0; ++spins)
        if (spins < CALLER_SPINS) std::this_thread::yield();
        else nanosleep(&MOMENT, nullptr);
}

// The ring first, then the socket; with a ring the socket keeps only fragmented datagrams, and
// is read when the wait saw some.
CStreamChannel::DRAINED CStreamChannel::__ReceiveBatches(uint64_t nowMs, bool socketReady) {
    DRAINED drained;
    // A ring made again: the socket took the camera's datagrams until it was, and some the ring
    // took too. They came before the ring's first and are read first, all of them, or their
    // blocks would be out of date behind the ring's and lost.
    if (__TakeRemadeRing()) __DrainAll(&CStreamChannel::__ReceiveBatch, drained);
    if (m_ring->IsOpen()) __Drain(&CStreamChannel::__ReceiveRingBatch, nowMs, drained);
    if (!m_ring->IsOpen() || socketReady) __Drain(&CStreamChannel::__ReceiveBatch, nowMs, drained);
    // The camera was given a larger packet size while it streams: the ring is made again for it
    // (or, larger than the adapter takes whole, the socket reads alone); the packets cut are asked for.
    if (m_outgrownBy) {
        __RemakeRing(m_outgrownBy, drained);
        m_outgrownBy = 0;
    }
    return drained;
}

// Every datagram waiting, in as many rounds as it takes.
void CStreamChannel::__DrainAll(size_t (CStreamChannel::*batch)(uint64_t, uint64_t&), DRAINED& drained) {
    const uint64_t nowMs = ZvOS::GetTickCount64();
    DRAINED taken;
    do {
        taken.More = false;
        __Drain(batch, nowMs, taken);
    } while (taken.More);
    drained.Datagrams += taken.Datagrams;
    drained.Bytes += taken.Bytes;
}

void CStreamChannel::__Drain(size_t (CStreamChannel::*batch)(uint64_t, uint64_t&), uint64_t nowMs, DRAINED& drained) {
    for (int round = 0; round < BATCHES_PER_TICK; ++round) {
        __LetCallersIn();
        std::lock_guard<std::mutex> guard(m_lock);
        const size_t received = (this->*batch)(nowMs, drained.Bytes);
        drained.Datagrams += received;
        if (received < CBlockAssembler::BATCH) return;
    }
    drained.More = true;
}

// The ring's datagrams are copied where the assembler predicts they belong, as the socket's
// receive scatters them (8 header bytes, the slot, the spill), the whole batch before the first
// is handed over, as there: handing one over may move it where a later one was predicted.
size_t CStreamChannel::__ReceiveRingBatch(uint64_t nowMs, uint64_t& bytes) {
    constexpr size_t BATCH = CBlockAssembler::BATCH;
    struct ARRIVAL {
        size_t Length, Wire;
        bool Cut, Truncated, FromCamera;
    } arrivals[BATCH];
    m_assembler.PlanBatch(BATCH);
    size_t count = 0;
    CPacketRing::DATAGRAM datagram;
    for (; count < BATCH && m_ring->Peek(datagram); ++count) {
        const LANDING& landing = m_assembler.Landing(count);
        const uint8_t* from = datagram.Data;
        size_t left = datagram.Captured;
        const auto put = [&](uint8_t* to, size_t room, void (*copy)(uint8_t*, const uint8_t*, size_t)) {
            const size_t part = std::min(left, room);
            if (part) copy(to, from, part);
            from += part;
            left -= part;
        };
        const auto read = [](uint8_t* to, const uint8_t* source, size_t length) { std::memcpy(to, source, length); };
        put(m_assembler.Header(count), GVSP_HEADER_SIZE, read);  // header and spill are read at once
        put(landing.Slot, landing.SlotLength, CopyToBuffer);
        put(landing.Spill, landing.SpillLength, read);
        const bool cut = datagram.Captured < datagram.Length;
        arrivals[count] = {datagram.Captured - left, datagram.Length, cut, left > 0 || cut,
                           datagram.Source == m_record.CameraIp};
        m_ring->Release();
        bytes += datagram.Length;
    }
    FenceCopies();
    for (size_t i = 0; i < count; ++i)
        m_assembler.Landed(i, arrivals[i].Length, arrivals[i].Truncated, arrivals[i].FromCamera, nowMs);
    // Cut by the ring's frames, once the batch's earlier packets are taken: a block of a larger
    // packet size than the ring was made for makes it again; inside a block whose size its packets
    // told, it is a hostile packet.
    for (size_t i = 0; i < count; ++i)
        if (arrivals[i].Cut && arrivals[i].FromCamera && m_assembler.OpensLayout(i)) {
            m_outgrownBy = std::max(m_outgrownBy, uint32_t(arrivals[i].Wire + UDP_IP_HEADERS));
            m_assembler.TakeLayoutOfCut(i, arrivals[i].Wire);
        }
    return count;
}

// Each datagram lands straight where the assembler predicts it belongs. Returns the datagrams
// read (a full batch means more may be waiting) and adds their bytes.
size_t CStreamChannel::__ReceiveBatch(uint64_t nowMs, uint64_t& bytes) {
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
        bytes += messages[i].msg_len;
    }
    return size_t(received);
}

}  // namespace ZvGvFilter
