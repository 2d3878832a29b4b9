#include "BlockAssembler.h"

#include <algorithm>
#include <cstring>

#include "gentl/ImageFit.h"

namespace ZvGvFilter {

namespace {

constexpr uint32_t DEFAULT_PAYLOAD = 1464;  // a 1500-byte packet
constexpr uint32_t MAX_PACKET_IDS = 1u << 24;
// The payload of the largest packet size a camera can be given (16 bits of SCPS): a packet size
// written while the camera streams reaches the camera only, so any packet up to it may come.
constexpr uint32_t MOST_PAYLOAD = 0xFFFF - GVSP_PACKET_OVERHEAD;
// The smallest packet size a block may take from its packets: a buffer's packet maps grow with the
// packets it can hold, and a hostile first packet of a few bytes would make them as large as the
// buffer many times over.
constexpr uint32_t LEAST_LAYOUT_PAYLOAD = 256;
constexpr uint32_t BLOCK_ID_SPAN = 65535;   // block ids run 1..65535, then 1 again
// The kernel charges a queued datagram about twice its bytes.
constexpr uint64_t QUEUE_CHARGE = 2;
// A camera answers a resend command within this long, unless its link is slow.
constexpr uint64_t ANSWER_MS = 5;
// A link may reorder packets: a hole is taken for a loss once a sixteenth of its block's packets,
// at most this many, came after it (of its block, and past the block's last packet of later
// blocks) or the block is quiet; before, it may be a packet that is only late, and asking for it
// would cost the camera a resend for nothing.
constexpr uint64_t REORDER_PACKETS = 64;
constexpr uint32_t REORDER_SHARE = 16;

// Steps from one block id to a later one on the 1..65535 ring.
uint32_t Distance(uint16_t from, uint16_t to) {
    return (uint32_t(to) + BLOCK_ID_SPAN - uint32_t(from)) % BLOCK_ID_SPAN;
}

}  // namespace

CBlockAssembler::CBlockAssembler(IAssemblerSink& sink, uint64_t* statistics)
    : m_sink(sink), m_stat(statistics), m_capacity(MOST_PAYLOAD + 1) {  // one byte more than any good packet
    m_spill.assign(BATCH * size_t(m_capacity), 0);
    m_relocated.assign(BATCH * size_t(MOST_PAYLOAD), 0);
    Configure(m_settings);
}

void CBlockAssembler::Configure(const CHANNEL_SETTINGS& settings) {
    const uint32_t packetSize = settings.Value[SC_PARAM_PACKET_SIZE];
    const uint32_t payload = packetSize > GVSP_PACKET_OVERHEAD ? packetSize - GVSP_PACKET_OVERHEAD : DEFAULT_PAYLOAD;
    m_settings = settings;
    if (payload == m_configured) return;
    m_configured = m_payload = std::min(payload, MOST_PAYLOAD);
    m_batchCount = 0;
}

void CBlockAssembler::Restart() {
    m_seenBlock = false;
    m_newestDone = true;
    m_payload = m_configured;
}

// A buffer waits for the next block to begin: one that comes back in the middle of a block would
// have to ask for all that went before, on the link the next blocks need.
void CBlockAssembler::Attach(DRIVER_BUFFER& buffer) {
    buffer.Record = BUFFER_INFO_RECORD{};
    __PushWaiting(buffer);
}

void CBlockAssembler::__PushWaiting(DRIVER_BUFFER& buffer) {
    if (m_waitingCount == m_waiting.size()) {
        std::vector<DRIVER_BUFFER*> grown(std::max<size_t>(16, m_waiting.size() * 2));
        for (size_t i = 0; i < m_waitingCount; ++i) grown[i] = m_waiting[(m_waitingHead + i) % m_waiting.size()];
        m_waiting.swap(grown);
        m_waitingHead = 0;
    }
    m_waiting[(m_waitingHead + m_waitingCount++) % m_waiting.size()] = &buffer;
}

DRIVER_BUFFER* CBlockAssembler::__PeekWaiting() const {
    return m_waitingCount ? m_waiting[m_waitingHead] : nullptr;
}

DRIVER_BUFFER* CBlockAssembler::__PopWaiting() {
    DRIVER_BUFFER* buffer = __PeekWaiting();
    if (buffer) {
        m_waitingHead = (m_waitingHead + 1) % m_waiting.size();
        --m_waitingCount;
    }
    return buffer;
}

void CBlockAssembler::DetachAll() {
    for (BLOCK& block : m_blocks) {
        if (!block.Open) continue;
        block.Open = false;
        if (block.Buffer) __GiveBack(*block.Buffer, BUFFER_DETACHED);
    }
    m_openCount = 0;
    while (DRIVER_BUFFER* buffer = __PopWaiting()) {
        buffer->Record = BUFFER_INFO_RECORD{};
        __GiveBack(*buffer, BUFFER_DETACHED);
    }
    m_newestDone = true;
    m_batchCount = 0;
}

void CBlockAssembler::__GiveBack(DRIVER_BUFFER& buffer, uint32_t status) {
    buffer.Record.Status = status;
    m_sink.Deliver(buffer);
}

// ---- receive planning --------------------------------------------------------------------

void CBlockAssembler::__Slot(DRIVER_BUFFER* buffer, uint32_t payload, uint32_t packetId, LANDING& landing) const {
    if (!buffer || packetId == 0) return;
    const uint64_t offset = uint64_t(packetId - 1) * payload;
    if (offset >= buffer->Size) return;
    landing.Slot = buffer->Base + offset;
    landing.SlotLength = uint32_t(std::min<uint64_t>(payload, buffer->Size - offset));
}

// In-order traffic lands where it belongs: the newest block's next packet ids, and past its
// trailer (when the leader tells where that is) the next block's leader and payload.
void CBlockAssembler::PlanBatch(size_t count) {
    m_batchCount = std::min(count, BATCH);
    BLOCK* newest = m_newestDone ? nullptr : __FindBlock(m_newestId);
    for (size_t i = 0; i < m_batchCount; ++i) {
        LANDING& landing = m_landing[i];
        landing = LANDING{};
        if (newest && newest->Buffer) {
            const uint32_t trailer = newest->TrailerId ? newest->TrailerId : newest->Predicted;
            const uint64_t next = uint64_t(newest->Highest) + 1 + i;
            if (trailer == 0 || next < trailer)
                __Slot(newest->Buffer, newest->Payload, uint32_t(std::min<uint64_t>(next, MAX_PACKET_IDS)), landing);
            else if (next > trailer + 1)
                __Slot(__PeekWaiting(), m_payload, uint32_t(next - trailer - 1), landing);
        } else if (!newest) {
            __Slot(__PeekWaiting(), m_payload, uint32_t(i), landing);
        }
        landing.Spill = &m_spill[i * m_capacity];
        landing.SpillLength = m_capacity - landing.SlotLength;
    }
}

// ---- packets -----------------------------------------------------------------------------

void CBlockAssembler::Landed(size_t index, size_t length, bool truncated, bool fromCamera, uint64_t nowMs) {
    if (index >= m_batchCount) return;
    if (!fromCamera) return __Count(STAT_UNEXPECTED_PACKETS);
    if (length < GVSP_HEADER_SIZE) return __Count(STAT_SIZE_TOO_SMALL);
    if (truncated) return __Count(STAT_INVALID_HEADER2);
    const GVSP_HEADER header = ParseHeader(m_headers[index]);
    if (header.Status != 0) {
        __Count(STAT_STATUS_UNAVAILABLE);
        if (header.Status == GVSP_STATUS_PACKET_UNAVAILABLE) __Unavailable(header);
        return;
    }
    if (header.Extended || header.BlockId == 0 || header.Format < GVSP_LEADER || header.Format > GVSP_PAYLOAD)
        return __Count(STAT_INVALID_HEADER1);
    BLOCK* block = __FindBlock(header.BlockId);
    if (!block) {
        if (m_seenBlock && !__IsNewer(header.BlockId, m_newestId)) return __Count(STAT_BLOCK_OUT_OF_DATE);
        block = __OpenBlock(header.BlockId, nowMs);
    }
    ++m_packets;
    block->LastPacketMs = nowMs;
    block->PacketsAtLast = m_packets;
    if (header.Format == GVSP_LEADER) __Leader(*block, header, index, length - GVSP_HEADER_SIZE);
    else if (header.Format == GVSP_TRAILER) __Trailer(*block, header, index, length - GVSP_HEADER_SIZE);
    else __Payload(*block, header, index, length - GVSP_HEADER_SIZE);
    __CheckComplete(*block);
}

// The camera no longer holds a packet the block asked for and still lacks: it will never be
// complete, so it goes at once instead of at its time-out.
void CBlockAssembler::__Unavailable(const GVSP_HEADER& header) {
    BLOCK* block = header.BlockId ? __FindBlock(header.BlockId) : nullptr;
    if (!block || !block->Buffer || header.PacketId >= block->Limit) return;
    const DRIVER_BUFFER& buffer = *block->Buffer;
    if (__Bit(buffer.Asked, header.PacketId) && !__Bit(buffer.Received, header.PacketId))
        __Deliver(*block, BUFFER_PACKETS_MISSING);
}

void CBlockAssembler::__Gather(size_t index, uint8_t* out, size_t length) const {
    const LANDING& landing = m_landing[index];
    const size_t inSlot = std::min<size_t>(length, landing.SlotLength);
    if (inSlot) std::memcpy(out, landing.Slot, inSlot);
    if (length > inSlot) std::memcpy(out + inSlot, landing.Spill, length - inSlot);
}

void CBlockAssembler::__Leader(BLOCK& block, const GVSP_HEADER& header, size_t index, size_t length) {
    if (header.PacketId != 0) return __Count(STAT_INVALID_HEADER2);
    if (!block.Buffer) return __Count(STAT_NO_BUFFER_LOST);
    if (__Bit(block.Buffer->Received, 0)) return __Count(STAT_DUPLICATE);
    uint8_t bytes[LEADER_MAX_FIELDS];
    const size_t used = std::min(length, sizeof(bytes));
    __Gather(index, bytes, used);
    LEADER_FIELDS leader;
    BUFFER_INFO_RECORD& record = block.Buffer->Record;
    if (!ParseLeader(bytes, used, leader) || (record.TrailerValid && record.PayloadType != leader.PayloadType))
        return __Count(STAT_INVALID_HEADER2);
    record.LeaderValid = 1;
    record.PayloadType = leader.PayloadType;
    record.TimestampHigh = leader.TimestampHigh;
    record.TimestampLow = leader.TimestampLow;
    record.PixelFormat = leader.PixelFormat;
    record.SizeX = leader.SizeX;
    record.SizeY = leader.SizeY;
    record.OffsetX = leader.OffsetX;
    record.OffsetY = leader.OffsetY;
    record.PaddingX = leader.PaddingX;
    record.PaddingY = leader.PaddingY;
    block.Expected = leader.PayloadType == PAYLOAD_IMAGE ? ImagePayloadSize(leader) : 0;
    __Predict(block);
    __Arrived(block, 0);
}

void CBlockAssembler::__Trailer(BLOCK& block, const GVSP_HEADER& header, size_t index, size_t length) {
    const uint32_t id = header.PacketId;
    if (id == 0) return __Count(STAT_INVALID_HEADER2);
    if (!block.Buffer) {
        block.Highest = std::max(block.Highest, id);
        return __Count(STAT_NO_BUFFER_LOST);
    }
    if (block.TrailerId) return __Count(id == block.TrailerId ? STAT_DUPLICATE : STAT_INVALID_HEADER2);
    if (id >= block.Limit) {
        block.Malformed = true;  // the block is larger than the buffer
        return __Count(STAT_INVALID_HEADER2);
    }
    uint8_t bytes[8];
    TRAILER_FIELDS trailer;
    BUFFER_INFO_RECORD& record = block.Buffer->Record;
    if (id <= block.Highest || length < sizeof(bytes)) return __Count(STAT_INVALID_HEADER2);
    __Gather(index, bytes, sizeof(bytes));
    if (!ParseTrailer(bytes, sizeof(bytes), trailer) || (record.LeaderValid && record.PayloadType != trailer.PayloadType))
        return __Count(STAT_INVALID_HEADER2);
    record.TrailerValid = 1;
    if (!record.LeaderValid) record.PayloadType = trailer.PayloadType;
    if (trailer.PayloadType == PAYLOAD_IMAGE) record.DeliveredHeight = trailer.Value;
    if (trailer.PayloadType == PAYLOAD_CHUNK) record.DeliveredChunkSize = trailer.Value;
    block.TrailerId = id;
    block.Highest = id;
    __Arrived(block, id);
}

void CBlockAssembler::__Payload(BLOCK& block, const GVSP_HEADER& header, size_t index, size_t length) {
    const uint32_t id = header.PacketId;
    if (id == 0 || (block.TrailerId && id >= block.TrailerId) || length == 0 || length > MOST_PAYLOAD)
        return __Count(STAT_INVALID_HEADER2);
    if (!block.Buffer) {
        block.Highest = std::max(block.Highest, id);
        return __Count(STAT_NO_BUFFER_LOST);
    }
    if (!block.Carried) __TakeLayout(block, id, uint32_t(length));
    if (length > block.Payload) return __Count(STAT_INVALID_HEADER2);
    DRIVER_BUFFER& buffer = *block.Buffer;
    const uint64_t offset = uint64_t(id - 1) * block.Payload;
    if (id >= block.Limit || offset + length > buffer.Size) {
        block.Malformed = true;  // more payload than the buffer holds
        return __Count(STAT_INVALID_HEADER2);
    }
    if (__Bit(buffer.Received, id)) return __Count(STAT_DUPLICATE);
    uint8_t* destination = buffer.Base + offset;
    const LANDING& landing = m_landing[index];
    if (landing.Slot != destination || length > landing.SlotLength) {
        __Protect(index, destination, length);
        const size_t inSlot = std::min<size_t>(length, landing.SlotLength);
        if (inSlot) std::memmove(destination, landing.Slot, inSlot);
        std::memcpy(destination + inSlot, landing.Spill, length - inSlot);
        __Count(STAT_MOVED_PACKETS);
        __Count(STAT_MOVED_BYTES, length);
    }
    block.Highest = std::max(block.Highest, id);
    block.End = std::max<uint64_t>(block.End, offset + length);
    __Arrived(block, id);
}

// A later datagram of this batch that landed where this one is about to go is set aside first.
void CBlockAssembler::__Protect(size_t index, const uint8_t* destination, size_t length) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(destination), to = from + length;
    for (size_t later = index + 1; later < m_batchCount; ++later) {
        LANDING& landing = m_landing[later];
        const uintptr_t slot = reinterpret_cast<uintptr_t>(landing.Slot);
        if (!landing.Slot || slot >= to || slot + landing.SlotLength <= from) continue;
        uint8_t* aside = &m_relocated[later * size_t(MOST_PAYLOAD)];
        std::memcpy(aside, landing.Slot, landing.SlotLength);
        landing.Slot = aside;
        __Count(STAT_MOVED_BYTES, landing.SlotLength);
    }
}

// The block's first payload packet tells its packet size, which a write to the camera may have
// changed since the start: every packet but the last is full. A packet as long as the size
// assumed, or shorter and known to be the last, leaves it; another length that a full packet at
// that id can have is the size.
void CBlockAssembler::__TakeLayout(BLOCK& block, uint32_t id, uint32_t length) {
    const uint64_t assumed = block.Payload;
    const bool last = block.Expected ? uint64_t(id - 1) * assumed + length == block.Expected
                                     : block.TrailerId != 0 && id + 1 == block.TrailerId;
    const bool fits = length == assumed || (length < assumed && last);
    if (!fits && length >= LEAST_LAYOUT_PAYLOAD && (block.Expected == 0 || uint64_t(id) * length <= block.Expected))
        __Relayout(block, length);
    block.Carried = true;
    m_payload = block.Payload;
}

// Only the leader and the trailer can have come before the first payload packet; what was asked
// for counted packets of the old size.
void CBlockAssembler::__Relayout(BLOCK& block, uint32_t payload) {
    DRIVER_BUFFER& buffer = *block.Buffer;
    const bool leader = __Bit(buffer.Received, 0);
    block.Payload = payload;
    __SizeBitmaps(block);
    block.Count = 0;
    block.Gap = false;
    if (leader) {
        __SetBit(buffer.Received, 0);
        ++block.Count;
    }
    if (block.TrailerId && block.TrailerId < block.Limit) {
        __SetBit(buffer.Received, block.TrailerId);
        ++block.Count;
    }
    __Predict(block);
}

void CBlockAssembler::__Predict(BLOCK& block) {
    const uint64_t packets = (block.Expected + block.Payload - 1) / block.Payload;
    block.Predicted = block.Expected && packets + 1 < block.Limit ? uint32_t(packets + 1) : 0;
}

// Bitmaps for the packet ids the buffer can hold at the block's packet size, all clear.
void CBlockAssembler::__SizeBitmaps(BLOCK& block) {
    DRIVER_BUFFER& buffer = *block.Buffer;
    block.Limit =
        uint32_t(std::min<uint64_t>((uint64_t(buffer.Size) + block.Payload - 1) / block.Payload + 2, MAX_PACKET_IDS));
    const size_t words = (block.Limit + 63) / 64;
    if (buffer.Received.size() < words) {
        buffer.Received.resize(words);
        buffer.Asked.resize(words);
    }
    if (buffer.Asks.size() < block.Limit) buffer.Asks.resize(block.Limit);
    std::fill_n(buffer.Received.begin(), words, 0);
    std::fill_n(buffer.Asked.begin(), words, 0);
    std::fill_n(buffer.Asks.begin(), block.Limit, PACKET_ASK{});
}

// A packet asked for that arrives tells how far the camera's answers have come: they come in the
// order asked, so a packet asked for before it and still missing was lost again.
void CBlockAssembler::__Arrived(BLOCK& block, uint32_t id) {
    DRIVER_BUFFER& buffer = *block.Buffer;
    __SetBit(buffer.Received, id);
    ++block.Count;
    __Count(STAT_DELIVERED_PACKETS);
    if (!__Bit(buffer.Asked, id)) return;
    __Count(STAT_RESCUED_PACKETS);
    m_answered = std::max(m_answered, buffer.Asks[id].Sequence);
}

void CBlockAssembler::__CheckComplete(BLOCK& block) {
    if (block.Open && block.Buffer && block.TrailerId && block.Count == block.TrailerId + 1 &&
        __Bit(block.Buffer->Received, 0))
        __Deliver(block, block.Malformed ? BUFFER_MALFORMED : BUFFER_COMPLETE);
}

// ---- blocks ------------------------------------------------------------------------------

bool CBlockAssembler::__IsNewer(uint16_t id, uint16_t than) const {
    const uint32_t steps = Distance(than, id);
    return steps != 0 && steps < BLOCK_ID_SPAN / 2;
}

CBlockAssembler::BLOCK* CBlockAssembler::__FindBlock(uint16_t id) {
    if (m_lastFound < m_blocks.size() && m_blocks[m_lastFound].Open && m_blocks[m_lastFound].Id == id)
        return &m_blocks[m_lastFound];
    for (size_t i = 0; i < m_blocks.size(); ++i)
        if (m_blocks[i].Open && m_blocks[i].Id == id) {
            m_lastFound = i;
            return &m_blocks[i];
        }
    return nullptr;
}

CBlockAssembler::BLOCK* CBlockAssembler::__OpenBlock(uint16_t id, uint64_t nowMs) {
    if (m_seenBlock) __Count(STAT_MISSING_BLOCK_IDS, Distance(m_newestId, id) - 1);
    m_seenBlock = true;
    m_newestId = id;
    m_newestDone = false;
    // A block that had no buffer at its start never gets one.
    for (BLOCK& open : m_blocks)
        if (open.Open && !open.Buffer) __Deliver(open, BUFFER_PACKETS_MISSING);
    auto free = std::find_if(m_blocks.begin(), m_blocks.end(), [](const BLOCK& b) { return !b.Open; });
    if (free == m_blocks.end()) free = m_blocks.insert(free, BLOCK{});
    BLOCK* block = &*free;
    *block = BLOCK{};
    block->Open = true;
    block->Id = id;
    block->LastPacketMs = nowMs;
    block->Payload = m_payload;
    ++m_openCount;
    m_lastFound = size_t(free - m_blocks.begin());
    if (DRIVER_BUFFER* buffer = __PopWaiting()) __Bind(*block, *buffer);
    return block;
}

void CBlockAssembler::__Bind(BLOCK& block, DRIVER_BUFFER& buffer) {
    block.Buffer = &buffer;
    __SizeBitmaps(block);
    buffer.Record = BUFFER_INFO_RECORD{};
}

void CBlockAssembler::__Deliver(BLOCK& block, uint32_t status) {
    block.Open = false;
    --m_openCount;
    if (block.Id == m_newestId) m_newestDone = true;
    if (!block.Buffer) return __Count(STAT_LOST_FRAMES);
    BUFFER_INFO_RECORD& record = block.Buffer->Record;
    // Without its leader the buffer holds no frame anyone can tell: the block is lost. The buffer
    // goes back without data, to be attached behind the others, so that later blocks' buffers
    // still come back in the camera's order.
    if (!record.LeaderValid) {
        __Count(STAT_LOST_FRAMES);
        record = BUFFER_INFO_RECORD{};
        return __GiveBack(*block.Buffer, BUFFER_DETACHED);
    }
    if (status != BUFFER_COMPLETE && block.Malformed) status = BUFFER_MALFORMED;
    if (status != BUFFER_COMPLETE) __ClearHoles(block);
    record.Status = status;
    record.SizeFilled = uint32_t(block.End);
    record.BlockId = block.Id;
    __Count(STAT_DELIVERED_FRAMES);
    // Complete by its packets, an image the leader's sizes do not fit is still incomplete to its user.
    const bool fits = record.PayloadType != PAYLOAD_IMAGE ||
                      GenICam::Client::ImageFitsPayload(record.SizeX, record.SizeY, record.PixelFormat, block.End);
    if (status != BUFFER_COMPLETE || !fits) __Count(STAT_INCOMPLETE_FRAMES);
    m_sink.Deliver(*block.Buffer);
}

// The bytes a lost packet would have brought still hold an earlier frame's: they are cleared, so
// that an incomplete frame carries nothing but its own. Only payload packets wrote bytes: the
// trailer's id, which with a layout still assumed may lie among the payload's, marks none.
void CBlockAssembler::__ClearHoles(const BLOCK& block) {
    DRIVER_BUFFER& buffer = *block.Buffer;
    const uint64_t end = std::min<uint64_t>(std::max(block.End, block.Expected), buffer.Size);
    const uint32_t payload = block.Payload;
    const uint32_t written = block.TrailerId ? block.TrailerId : block.Limit;
    for (uint32_t id = 1; id < block.Limit && uint64_t(id - 1) * payload < end; ++id) {
        if (id < written && __Bit(buffer.Received, id)) continue;
        const uint64_t offset = uint64_t(id - 1) * payload;
        std::memset(buffer.Base + offset, 0, size_t(std::min<uint64_t>(payload, end - offset)));
    }
}

bool CBlockAssembler::OpensLayout(size_t index) {
    const GVSP_HEADER header = ParseHeader(m_headers[index]);
    if (header.Status != 0 || header.Extended || header.BlockId == 0 || header.Format != GVSP_PAYLOAD) return false;
    const BLOCK* block = __FindBlock(header.BlockId);
    return block ? !block->Carried : !m_seenBlock || __IsNewer(header.BlockId, m_newestId);
}

void CBlockAssembler::TakeLayoutOfCut(size_t index, size_t length) {
    const GVSP_HEADER header = ParseHeader(m_headers[index]);
    BLOCK* block = __FindBlock(header.BlockId);
    if (!block || !block->Buffer || block->Carried || header.PacketId == 0 || length <= GVSP_HEADER_SIZE ||
        length - GVSP_HEADER_SIZE > MOST_PAYLOAD)
        return;
    __TakeLayout(*block, header.PacketId, uint32_t(length - GVSP_HEADER_SIZE));
}

// ---- time --------------------------------------------------------------------------------

uint32_t CBlockAssembler::PacketsBeforeTrailer() {
    const BLOCK* newest = m_newestDone ? nullptr : __FindBlock(m_newestId);
    if (!newest || newest->TrailerId || newest->Highest >= newest->Predicted) return 0;
    return newest->Predicted - newest->Highest;
}

bool CBlockAssembler::AwaitsLatePackets() const {
    return std::any_of(m_blocks.begin(), m_blocks.end(),
                       [](const BLOCK& block) { return block.Open && block.Buffer && block.TrailerId; });
}

void CBlockAssembler::Tick(uint64_t nowMs) {
    uint64_t room = __AnswerRoomLeft(nowMs);
    for (BLOCK* block : __OldestFirst()) {
        if (nowMs - block->LastPacketMs >= m_settings.Value[SC_PARAM_BLOCK_TIMEOUT]) {
            __Deliver(*block, BUFFER_PACKETS_MISSING);
            continue;
        }
        // A block none of whose payload packets came tells nothing the link can carry: its packets
        // may be too large for the host's adapter, and so would be every one sent again. Unless the
        // receive queue dropped them: a receiver kept off its processor can lose all but the leader
        // and the trailer.
        const bool carried = block->Carried || block->Crowded;
        if (m_settings.Value[SC_PARAM_RESEND_MODE] != 0 && block->Buffer && carried) __Resend(*block, nowMs, room);
    }
}

void CBlockAssembler::QueueDropped(uint64_t nowMs) {
    m_droppedMs = nowMs;
    for (BLOCK& block : m_blocks) block.Crowded = block.Crowded || block.Open;
}

// Open blocks; where the room for answers is bounded the oldest comes first, so that it is whole
// before the later ones: buffers go back in the camera's order, and each one waiting holds those
// behind it.
const std::vector<CBlockAssembler::BLOCK*>& CBlockAssembler::__OldestFirst() {
    m_order.clear();
    for (BLOCK& block : m_blocks)
        if (block.Open) m_order.push_back(&block);
    if (m_answerRoom != 0)
        std::sort(m_order.begin(), m_order.end(), [this](const BLOCK* a, const BLOCK* b) {
            return Distance(a->Id, m_newestId) > Distance(b->Id, m_newestId);
        });
    return m_order;
}

// Packets of the block asked for whose answers may still come.
uint32_t CBlockAssembler::__OnTheirWay(const BLOCK& block, uint64_t nowMs) const {
    const DRIVER_BUFFER& buffer = *block.Buffer;
    uint32_t count = 0;
    for (uint32_t word = 0; word * 64 < block.Limit; ++word)
        for (uint64_t waiting = buffer.Asked[word] & ~buffer.Received[word]; waiting; waiting &= waiting - 1) {
            const uint32_t id = word * 64 + uint32_t(__builtin_ctzll(waiting));
            if (id < block.Limit && !__Due(buffer, id, nowMs)) ++count;
        }
    return count;
}

// A resend's answers come at the camera's link speed, however busy the receive thread is: a small
// receive queue (an ordinary user's) drops what it cannot hold, and each answer dropped was asked
// for in vain. So what is asked for at once fits in the room left beside the answers on their way.
uint64_t CBlockAssembler::__AnswerRoomLeft(uint64_t nowMs) const {
    if (m_answerRoom == 0) return UINT64_MAX;
    uint64_t onTheirWay = 0;
    for (const BLOCK& block : m_blocks)
        if (block.Open && block.Buffer)
            onTheirWay += __OnTheirWay(block, nowMs) * QUEUE_CHARGE * (block.Payload + GVSP_PACKET_OVERHEAD);
    return m_answerRoom - std::min(m_answerRoom, onTheirWay);
}

bool CBlockAssembler::__Quiet(const BLOCK& block, uint64_t nowMs) const {
    return nowMs - block.LastPacketMs >= m_settings.Value[SC_PARAM_PACKET_TIMEOUT];
}

// Holes run up to the trailer; once a later block has begun (and parameter 5 allows it), or the
// block has been quiet for the packet time-out, up to where the leader says the trailer is.
uint32_t CBlockAssembler::__HoleEnd(const BLOCK& block, uint64_t nowMs) const {
    uint32_t end = block.TrailerId;
    const bool quiet = __Quiet(block, nowMs);
    if (!end && (block.Id != m_newestId || quiet) && m_settings.Value[SC_PARAM_ASK_FOR_TAIL] != 0) end = block.Predicted;
    return std::min(std::max(end, block.Highest), block.Limit - 1);
}

// A missing packet is asked for once, and again once a packet asked for after it has arrived (its
// answer was lost), once the receive queue dropped datagrams after it was asked for and its answer
// is late (so may the answer have been: waiting for the next drop, a frame later, asked for it
// again among that frame's packets, to be dropped with them), or, when neither, once the resend
// time-out has passed (the request was lost).
bool CBlockAssembler::__Due(const DRIVER_BUFFER& buffer, uint32_t id, uint64_t nowMs) const {
    if (__Bit(buffer.Received, id)) return false;
    const PACKET_ASK& ask = buffer.Asks[id];
    const bool queueDropped = m_droppedMs >= ask.AtMs && nowMs + 1 >= ask.AtMs + ANSWER_MS;
    return ask.AtMs == 0 || ask.Sequence < m_answered || queueDropped ||
           nowMs + 1 - ask.AtMs >= m_settings.Value[SC_PARAM_RESEND_TIMEOUT];
}

// Packets of the block that came with ids above `id`, counted until there are `enough`: the
// packets that came after a hole, where the distance to the highest id would count every packet
// behind one that went ahead on the link, though they are only late.
uint64_t CBlockAssembler::__ReceivedAbove(const BLOCK& block, uint32_t id, uint64_t enough) const {
    const std::vector<uint64_t>& received = block.Buffer->Received;
    const uint32_t highest = std::min(block.Highest, block.Limit - 1);
    uint64_t count = 0;
    for (uint32_t from = id + 1; from <= highest && count < enough;) {
        const uint32_t bit = from & 63, last = std::min<uint32_t>(highest, from | 63);
        const uint64_t upToLast = (last & 63) == 63 ? ~uint64_t(0) : (uint64_t(1) << ((last & 63) + 1)) - 1;
        count += uint64_t(__builtin_popcountll(received[from >> 6] & upToLast & (~uint64_t(0) << bit)));
        from = last + 1;
    }
    return count;
}

// A hole below the highest packet id is a loss once the reordering allowance has passed, asked for
// at the next tick once MaxWaitPacketCount packets have come since the block's first was seen.
void CBlockAssembler::__Resend(BLOCK& block, uint64_t nowMs, uint64_t& room) {
    DRIVER_BUFFER& buffer = *block.Buffer;
    const uint32_t end = __HoleEnd(block, nowMs);
    if (block.Count >= end + 1) {
        block.Gap = false;
        return;
    }
    if (!block.Gap) {
        block.Gap = true;
        block.PacketsAtGap = m_packets;
    }
    const uint32_t* value = m_settings.Value;
    if (m_packets - block.PacketsAtGap < value[SC_PARAM_MAX_WAIT_PACKETS]) return;
    // A hole not yet asked for waits out the reordering allowance.
    const bool quiet = __Quiet(block, nowMs);
    const uint64_t since = m_packets - block.PacketsAtLast;
    const uint32_t span = block.TrailerId ? block.TrailerId : block.Predicted ? block.Predicted : block.Highest;
    const uint64_t allowance = std::min<uint64_t>(REORDER_PACKETS, span / REORDER_SHARE);
    const auto due = [&](uint32_t id) {
        const bool asked = buffer.Asks[id].AtMs != 0;
        return __Due(buffer, id, nowMs) &&
               (asked || quiet || since >= allowance ||
                since + __ReceivedAbove(block, id, allowance - since) >= allowance);
    };
    const uint32_t perCommand = std::max<uint32_t>(1, value[SC_PARAM_MAX_PACKETS_PER_COMMAND]);
    uint32_t budget = value[SC_PARAM_MAX_PACKETS_PER_BLOCK] - std::min(block.AskedPackets, value[SC_PARAM_MAX_PACKETS_PER_BLOCK]);
    // With nothing on its way one packet is asked for, however small the room.
    const uint64_t charge = QUEUE_CHARGE * (block.Payload + GVSP_PACKET_OVERHEAD);
    uint64_t window = room == m_answerRoom ? std::max<uint64_t>(1, room / charge) : room / charge;
    // Where the queue bounds the answers, what it dropped of them is the host's own loss: the
    // block's budget counts the packets asked for, not how often.
    const bool once = m_answerRoom != 0;
    const auto cost = [&](uint32_t id) { return once && __Bit(buffer.Asked, id) ? 0u : 1u; };
    for (uint32_t id = 0; id <= end && window > 0 && (budget > 0 || once);) {
        if ((id & 63) == 0 && buffer.Received[id >> 6] == ~uint64_t(0)) {
            id += 64;
            continue;
        }
        if (!due(id) || cost(id) > budget) {
            ++id;
            continue;
        }
        uint32_t last = id, charged = cost(id);
        while (last < end && last - id + 1 < std::min<uint64_t>(perCommand, window) && due(last + 1) &&
               charged + cost(last + 1) <= budget)
            charged += cost(++last);
        m_sink.AskResend(block.Id, id, last);
        for (uint32_t asked = id; asked <= last; ++asked) {
            __SetBit(buffer.Asked, asked);
            buffer.Asks[asked] = PACKET_ASK{nowMs + 1, ++m_asked};
        }
        const uint32_t count = last - id + 1;
        budget -= charged;
        window -= count;
        room -= std::min(room, count * charge);
        block.AskedPackets += charged;
        __Count(STAT_RESEND_PACKETS, count);
        __Count(STAT_RESEND_COMMANDS);
        id = last + 1;
    }
}

}  // namespace ZvGvFilter
