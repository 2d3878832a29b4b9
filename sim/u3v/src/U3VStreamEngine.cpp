/*
 * Produces the image stream on a thread of its own while the host has it enabled. For each frame
 * it works out which of the host's transfers the payload fills, then lets the camera write
 * straight into the host's waiting buffers, or, if those do not fit, into a staging buffer that is
 * queued piece by piece. Leader, payload and trailer go out in that order, and the time they would
 * take on the link delays the next frame. The lock is released while the camera makes a frame, so
 * a session number tells afterwards whether the stream was switched meanwhile and the frame must
 * be discarded.
 */
#include "U3VStreamEngine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ZvSim {

namespace {

// Stored low byte first, the two prefixes read as U3VL and U3VT.
constexpr uint32_t LEADER_PREFIX = 0x4C563355;
constexpr uint32_t TRAILER_PREFIX = 0x54563355;
// Limits each wait for a frame or for the staging buffer, so the thread regularly returns to its
// loop and looks at the stop and enable flags.
constexpr uint32_t FRAME_WAIT_MS = 50;

void Store(uint8_t* data, uint64_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
}

void BuildLeader(uint8_t* leader, const FRAME_INFO& info) {
    // Cleared first because the fields leave gaps, at bytes 4, 16 and 50, and a leader built in
    // the host's own buffer would otherwise show old contents there.
    std::fill(leader, leader + CU3VRegisterMap::LEADER_SIZE, 0);
    Store(leader, LEADER_PREFIX, 4);
    Store(leader + 6, CU3VRegisterMap::LEADER_SIZE, 2);
    Store(leader + 8, info.BlockId, 8);
    Store(leader + 18, info.PayloadType, 2);
    Store(leader + 20, info.TimestampNs, 8);
    Store(leader + 28, info.PixelFormat, 4);
    Store(leader + 32, info.Width, 4);
    Store(leader + 36, info.Height, 4);
    Store(leader + 40, info.OffsetX, 4);
    Store(leader + 44, info.OffsetY, 4);
    Store(leader + 48, info.PaddingX, 2);
}

// The device transfers of the host's layout that a payload of this size fills; the list's
// memory is reused from frame to frame.
void FillPayloadTransfers(const U3V_STREAM_LAYOUT& layout, uint64_t payload, std::vector<uint32_t>& used) {
    used.clear();
    // Records the size of the slot, not the bytes used in it. A payload of 2500 with two transfers
    // of 1000 and final ones of 400 and 200 gives 1000, 1000, 400, 200, the last only half filled.
    const auto take = [&](uint32_t slot) {
        if (payload == 0 || slot == 0) return;
        used.push_back(slot);
        payload -= std::min<uint64_t>(slot, payload);
    };
    // Only the full-size slots the payload reaches are looked at, however many the host set up.
    for (uint32_t i = 0; i < layout.TransferCount && payload > 0 && layout.TransferSize > 0; ++i)
        take(layout.TransferSize);
    take(layout.FinalTransfer1Size);
    take(layout.FinalTransfer2Size);
}

bool LinkUnpaced() {
    // Looked up once for each engine, when it is constructed; changing the variable later has no
    // effect on a running one.
    const char* setting = std::getenv("ZV_SIM_U3V_LINK");
    return setting != nullptr && std::strcmp(setting, "unpaced") == 0;
}

static_assert(CU3VRegisterMap::LEADER_SIZE <= CU3VEndpointQueue::MAX_COPIED &&
                  CU3VRegisterMap::TRAILER_SIZE <= CU3VEndpointQueue::MAX_COPIED,
              "leaders and trailers travel as copies in the queue");

}  // namespace

CU3VStreamEngine::CU3VStreamEngine(CSimCamera& camera, CU3VRegisterMap& registers, CU3VEndpointQueue& stream)
    : m_camera(camera),
      m_registers(registers),
      m_stream(stream),
      m_paced(!LinkUnpaced()),
      m_staging(std::make_shared<FRAME>()) {
    // Gives the queue a way to end the camera's wait for a frame. It is set before the thread
    // starts, and the destructor removes it only after the thread has been joined.
    m_stream.SetInterrupt([this] { m_camera.CancelWaits(); });
    m_thread = std::thread([this] { __Run(); });
}

CU3VStreamEngine::~CU3VStreamEngine() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_camera.CancelWaits();
    m_wake.notify_all();
    m_thread.join();
    m_stream.SetInterrupt(nullptr);
}

void CU3VStreamEngine::Enable(bool enable) {
    // Done before taking the lock, so that a frame wait in progress ends early.
    if (!enable) m_camera.CancelWaits();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only a real change starts a new session. If the stream is disabled and enabled again
        // while a frame is being made, the flag looks the same afterwards but the number has moved
        // on, so the old frame is discarded.
        if (enable != m_enabled) ++m_session;
        m_enabled = enable;
        // A disabled stream sends nothing more, not even the rest of a frame.
        if (!enable) m_stream.DropData();
    }
    m_wake.notify_all();
}

// Uses up one requested drop if there is one and returns false for it; true means the leader is to
// be sent.
bool CU3VStreamEngine::__TakeLeader() {
    uint32_t drops = m_dropLeaders.load();
    while (drops > 0 && !m_dropLeaders.compare_exchange_weak(drops, drops - 1)) {
    }
    return drops == 0;
}

void CU3VStreamEngine::__Run() {
    std::unique_lock<std::mutex> guard(m_lock);
    while (true) {
        m_wake.wait(guard, [this] { return m_stop || m_enabled; });
        if (m_stop) return;
        const uint64_t session = m_session;
        // The link carries one frame after the other; a disable ends the wait.
        if (m_paced && m_wake.wait_until(guard, m_linkFreeAt, [&] { return !__Current(session); })) continue;
        // Sized as the stream starts rather than when a frame first has to go through it.
        __FitStaging();
        FillPayloadTransfers(m_registers.StreamLayout(), m_camera.PayloadSize(), m_transfers);
        // Only a look at the counter; the drop itself is taken in __TakeLeader once a frame
        // exists, so a wait without a frame does not use one up.
        const bool withLeader = m_dropLeaders.load() == 0;
        // The staged way is taken only when the host's buffers cannot be used. A direct attempt
        // that got no frame counts as handled, and the loop starts again.
        if (!__SendDirect(m_transfers, withLeader, session, guard)) __SendStaged(m_transfers, session, guard);
    }
}

void CU3VStreamEngine::__CarryOverLink(CLOCK::time_point sent, uint32_t leaderBytes,
                                       const std::vector<uint32_t>& transfers, uint64_t payloadBytes,
                                       uint32_t trailerBytes) {
    double seconds = (leaderBytes > 0 ? U3VLinkSeconds(leaderBytes) : 0) + U3VLinkSeconds(trailerBytes);
    for (uint32_t transfer : transfers) {
        // Charges the bytes really carried, not the slot size: slots of 1000, 1000 and 400 with
        // 2100 bytes are charged as 1000, 1000 and 100.
        const uint64_t count = std::min<uint64_t>(transfer, payloadBytes);
        if (count == 0) break;
        seconds += U3VLinkSeconds(count);
        payloadBytes -= count;
    }
    const auto busy = std::chrono::duration_cast<CLOCK::duration>(std::chrono::duration<double>(seconds));
    // Starts from whichever is later, the link becoming free or this frame being ready, so an idle
    // link gives no credit for a later burst.
    m_linkFreeAt = std::max(m_linkFreeAt, sent) + busy;
}

bool CU3VStreamEngine::__SendDirect(const std::vector<uint32_t>& transfers, bool withLeader, uint64_t session,
                                    std::unique_lock<std::mutex>& guard) {
    CU3VEndpointQueue::DIRECT_SPAN span;
    if (!m_stream.ReserveDirect(transfers, withLeader, span)) return false;
    // The whole payload, and the leader if one is due, must fit. Otherwise the reservation is
    // given back at once and the frame is staged.
    if (span.Capacity < m_camera.PayloadSize() || (withLeader && span.LeaderLength < CU3VRegisterMap::LEADER_SIZE)) {
        m_stream.ReleaseDirect();
        return false;
    }
    guard.unlock();
    FRAME_INFO info;
    // The host's thread takes the frame from its own memory later.
    const size_t size = m_camera.NextFrame(span.Payload, span.Capacity, info, FRAME_WAIT_MS, FRAME_STORES::Streaming);
    const CLOCK::time_point sentAt = CLOCK::now();
    guard.lock();
    // No frame came in time or the stream was switched meanwhile. The reserved buffers must be
    // returned, or they would stay tied up without being completed.
    if (size == 0 || !__Current(session)) {
        m_stream.ReleaseDirect();
        return true;
    }
    // Asked again here because a drop may have been requested while the frame was being made.
    const bool leader = __TakeLeader();
    if (leader && span.Leader != nullptr) BuildLeader(span.Leader, info);
    const uint32_t leaderBytes = leader ? CU3VRegisterMap::LEADER_SIZE : 0;
    m_stream.FinishDirect(leaderBytes, size);
    __CarryOverLink(sentAt, leaderBytes, transfers, size, __PushTrailer(info, size, size));
    return true;
}

void CU3VStreamEngine::__SendStaged(const std::vector<uint32_t>& transfers, uint64_t session,
                                    std::unique_lock<std::mutex>& guard) {
    guard.unlock();
    // The host takes the last frame before the next is made, so the next may go direct.
    m_stream.WaitReleased(m_staging, FRAME_WAIT_MS);
    FRAME_INFO info;
    size_t size = 0;
    // If the queue still holds the staging buffer, the size stays 0 and nothing is sent in this
    // round.
    if (__FitStaging()) size = m_camera.NextFrame(m_staging->data(), m_staging->size(), info, FRAME_WAIT_MS);
    const CLOCK::time_point sentAt = CLOCK::now();
    guard.lock();
    if (size == 0 || !__Current(session)) return;
    uint32_t leaderBytes = 0;
    if (__TakeLeader()) {
        uint8_t leader[CU3VRegisterMap::LEADER_SIZE];
        BuildLeader(leader, info);
        m_stream.PushCopy(leader, sizeof(leader));
        leaderBytes = sizeof(leader);
    }
    // The payload goes out in the transfers the host laid out; what does not fit is lost.
    uint64_t sent = 0;
    for (uint32_t transfer : transfers) {
        const uint64_t count = std::min<uint64_t>(transfer, size - sent);
        if (count == 0) break;
        // The shared pointer travels with each piece, which keeps the buffer alive and marks it as
        // in use until the host has taken the last one.
        m_stream.Push(m_staging->data() + sent, static_cast<uint32_t>(count), m_staging);
        sent += count;
    }
    __CarryOverLink(sentAt, leaderBytes, transfers, sent, __PushTrailer(info, sent, size));
}

bool CU3VStreamEngine::__FitStaging() {
    // A second owner means the queue still has pieces pointing into the buffer; writing or
    // resizing now would damage a frame under way.
    if (m_staging.use_count() > 1) return false;
    const uint64_t payload = m_camera.PayloadSize();
    // Only grows, so switching to a smaller payload and back does not allocate again.
    if (m_staging->size() < payload) m_staging->resize(payload);
    return true;
}

uint32_t CU3VStreamEngine::__PushTrailer(const FRAME_INFO& info, uint64_t sent, uint64_t size) {
    const bool chunk = info.PayloadType != PAYLOAD_IMAGE;
    const uint32_t trailerSize = chunk ? 36 : 32;
    uint8_t trailer[CU3VRegisterMap::TRAILER_SIZE] = {};
    Store(trailer, TRAILER_PREFIX, 4);
    Store(trailer + 6, trailerSize, 2);
    Store(trailer + 8, info.BlockId, 8);
    // Tells the host that the layout was too small: if 2400 of 2500 bytes went out, the trailer
    // reports 2400 as sent together with the overrun status.
    Store(trailer + 16, sent < size ? U3V_STATUS_DATA_OVERRUN : 0, 2);
    Store(trailer + 20, sent, 8);
    // Images, with or without chunks, carry the height here. For a payload of chunks alone the
    // layout id takes its place and is repeated in the field after it.
    Store(trailer + 28, chunk && info.PayloadType != PAYLOAD_IMAGE_CHUNK ? info.ChunkLayoutId : info.Height, 4);
    if (chunk) Store(trailer + 32, info.ChunkLayoutId, 4);
    m_stream.PushCopy(trailer, trailerSize);
    return trailerSize;
}

}  // namespace ZvSim
