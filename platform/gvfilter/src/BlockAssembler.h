// Block assembly of one stream channel, without sockets or threads: the channel posts each
// receive where the assembler predicts the packet belongs (PlanBatch), lets the kernel land it
// there, and hands it over (Landed). A packet that landed elsewhere is moved once. The caller
// serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "GvspPacket.h"
#include "gvfilter/GvFilter.h"

struct OVERLAPPED;

namespace ZvGvFilter {

// When a packet was last asked for, and its place in the order of all packets asked for.
struct PACKET_ASK {
    uint64_t AtMs = 0;  // 0: never
    uint64_t Sequence = 0;
};

// An announced buffer; the assembler writes into it only while it is attached.
struct DRIVER_BUFFER {
    uint64_t Handle = 0;
    uint64_t Channel = 0;
    uint8_t* Base = nullptr;
    uint32_t Size = 0;
    OVERLAPPED* Overlapped = nullptr;  // the pending attach, null when not attached
    BUFFER_INFO_RECORD Record{};
    // Per packet id: received, asked for (bits), the last ask. Sized once per buffer and packet size.
    std::vector<uint64_t> Received, Asked;
    std::vector<PACKET_ASK> Asks;
};

class IAssemblerSink {
public:
    virtual ~IAssemblerSink() = default;
    // The buffer's record is final; it is no longer the assembler's.
    virtual void Deliver(DRIVER_BUFFER& buffer) = 0;
    virtual void AskResend(uint16_t blockId, uint32_t first, uint32_t last) = 0;
};

struct CHANNEL_SETTINGS {
    uint32_t Value[SC_PARAM_COUNT] = {1, 512, 256, 40, 0, 1, 0, 0, 200, 40};
};

// Where the kernel puts one datagram: 8 header bytes, then the slot, then the spill.
struct LANDING {
    uint8_t* Slot = nullptr;
    uint32_t SlotLength = 0;
    uint8_t* Spill = nullptr;
    uint32_t SpillLength = 0;
};

class CBlockAssembler {
public:
    static constexpr size_t BATCH = 32;

    CBlockAssembler(IAssemblerSink& sink, uint64_t* statistics);
    CBlockAssembler(const CBlockAssembler&) = delete;
    CBlockAssembler& operator=(const CBlockAssembler&) = delete;

    void Configure(const CHANNEL_SETTINGS& settings);
    // Bytes of the receive queue the camera's answers to resend commands may fill at once, as the
    // kernel charges them; 0: no bound.
    void SetAnswerRoom(uint64_t bytes) { m_answerRoom = bytes; }
    // The receive queue dropped datagrams since the last tick.
    void QueueDropped(uint64_t nowMs);
    // Forgets the block-id history (acquisition start).
    void Restart();
    void Attach(DRIVER_BUFFER& buffer);
    // Every attached buffer goes back with status 4.
    void DetachAll();
    bool HasAttached() const { return m_waitingCount > 0 || m_openCount > 0; }
    // A block is still being received, or waits for resends or its time-out.
    bool HasOpenBlock() const { return m_openCount > 0; }
    // A block whose trailer is in still waits for resent packets (or its time-out).
    bool AwaitsLatePackets() const;

    // Landings for the next `count` datagrams (at most BATCH); the header of message i goes to Header(i).
    void PlanBatch(size_t count);
    const LANDING& Landing(size_t index) const { return m_landing[index]; }
    uint8_t* Header(size_t index) { return m_headers[index]; }
    // Message i of the batch arrived with `length` bytes in all. A datagram from another address is
    // counted and dropped (fromCamera false); so is one cut short by the posted buffers.
    void Landed(size_t index, size_t length, bool truncated, bool fromCamera, uint64_t nowMs);
    // Time-outs and resend requests.
    void Tick(uint64_t nowMs);
    // The header of message i is a payload packet of a block whose packet size no payload packet
    // has told yet: a cut one may be of a larger packet size than the receive posted for.
    bool OpensLayout(size_t index);
    // Message i, such a packet, was cut by the receive after `length` bytes were sent: the length
    // still tells the block's packet size, so that what is asked for again counts packets of it.
    void TakeLayoutOfCut(size_t index, size_t length);
    // Packets of the newest block still to come up to its trailer; 0 when no block is open or its
    // leader did not tell where the trailer is.
    uint32_t PacketsBeforeTrailer();

    // Payload bytes per packet of the latest block whose packets told it (at first the packet size's).
    uint32_t PayloadPerPacket() const { return m_payload; }

private:
    struct BLOCK {
        bool Open = false;
        uint16_t Id = 0;
        DRIVER_BUFFER* Buffer = nullptr;  // null until a buffer is attached for it
        uint32_t TrailerId = 0;    // 0 until the trailer is in
        uint32_t Predicted = 0;    // trailer id the leader implies, 0 when unknown
        uint32_t Highest = 0;      // highest packet id received
        uint32_t Count = 0;        // packet ids received
        uint32_t Limit = 0;        // packet ids the buffer can hold (bitmap bits)
        uint64_t End = 0;          // end of the payload written
        uint64_t Expected = 0;     // payload bytes the leader announces, 0 when unknown
        bool Malformed = false;
        uint64_t LastPacketMs = 0;
        uint64_t PacketsAtLast = 0;  // the channel's packet count at the block's last packet
        bool Gap = false;          // holes noticed
        uint64_t PacketsAtGap = 0;
        uint32_t AskedPackets = 0;
        uint32_t Payload = 0;      // payload bytes per packet: the channel's until a payload packet tells
        bool Carried = false;      // a payload packet arrived: the link carries the block's packets
        bool Crowded = false;      // the receive queue dropped datagrams while it was open
    };

    BLOCK* __FindBlock(uint16_t id);
    BLOCK* __OpenBlock(uint16_t id, uint64_t nowMs);
    void __Bind(BLOCK& block, DRIVER_BUFFER& buffer);
    bool __IsNewer(uint16_t id, uint16_t than) const;
    void __Deliver(BLOCK& block, uint32_t status);
    void __GiveBack(DRIVER_BUFFER& buffer, uint32_t status);
    void __PushWaiting(DRIVER_BUFFER& buffer);
    DRIVER_BUFFER* __PopWaiting();
    DRIVER_BUFFER* __PeekWaiting() const;
    void __Slot(DRIVER_BUFFER* buffer, uint32_t payload, uint32_t packetId, LANDING& landing) const;
    void __SizeBitmaps(BLOCK& block);
    void __TakeLayout(BLOCK& block, uint32_t id, uint32_t length);
    void __Relayout(BLOCK& block, uint32_t payload);
    void __Predict(BLOCK& block);
    void __Leader(BLOCK& block, const GVSP_HEADER& header, size_t index, size_t length);
    void __Trailer(BLOCK& block, const GVSP_HEADER& header, size_t index, size_t length);
    void __Payload(BLOCK& block, const GVSP_HEADER& header, size_t index, size_t length);
    void __Unavailable(const GVSP_HEADER& header);
    void __Gather(size_t index, uint8_t* out, size_t length) const;
    void __Protect(size_t index, const uint8_t* destination, size_t length);
    void __Arrived(BLOCK& block, uint32_t id);
    void __CheckComplete(BLOCK& block);
    void __ClearHoles(const BLOCK& block);
    bool __Quiet(const BLOCK& block, uint64_t nowMs) const;
    uint32_t __HoleEnd(const BLOCK& block, uint64_t nowMs) const;
    bool __Due(const DRIVER_BUFFER& buffer, uint32_t id, uint64_t nowMs) const;
    uint64_t __ReceivedAbove(const BLOCK& block, uint32_t id, uint64_t enough) const;
    uint32_t __OnTheirWay(const BLOCK& block, uint64_t nowMs) const;
    uint64_t __AnswerRoomLeft(uint64_t nowMs) const;
    const std::vector<BLOCK*>& __OldestFirst();
    void __Resend(BLOCK& block, uint64_t nowMs, uint64_t& room);
    void __Count(STATISTIC statistic, uint64_t amount = 1) { m_stat[statistic] += amount; }
    static bool __Bit(const std::vector<uint64_t>& bits, uint32_t id) { return (bits[id >> 6] >> (id & 63)) & 1; }
    static void __SetBit(std::vector<uint64_t>& bits, uint32_t id) { bits[id >> 6] |= uint64_t(1) << (id & 63); }

    IAssemblerSink& m_sink;
    uint64_t* m_stat;
    CHANNEL_SETTINGS m_settings;
    uint32_t m_configured = 0;  // payload bytes per packet at the packet size set
    uint32_t m_payload = 0;     // payload bytes per packet of the latest block that told
    uint32_t m_capacity = 0;    // payload bytes one receive takes in all
    uint64_t m_answerRoom = 0;  // 0: no bound
    uint64_t m_droppedMs = 0;   // when the receive queue last dropped datagrams, 0: never

    std::vector<DRIVER_BUFFER*> m_waiting;  // attached, no block yet: a ring
    size_t m_waitingHead = 0, m_waitingCount = 0;

    // Open blocks: each holds a buffer until it is complete or its time is up, however many come
    // after it; a block without a buffer stays only until the next begins.
    std::vector<BLOCK> m_blocks;
    std::vector<BLOCK*> m_order;  // Tick's order of the open blocks
    size_t m_openCount = 0;
    size_t m_lastFound = 0;
    bool m_seenBlock = false;
    uint16_t m_newestId = 0;       // newest block id seen
    bool m_newestDone = true;      // the newest block is delivered (or none was seen)
    uint64_t m_packets = 0;
    uint64_t m_asked = 0;     // packets asked for so far: the next ask's sequence number
    uint64_t m_answered = 0;  // the highest sequence number of an asked packet that arrived

    size_t m_batchCount = 0;
    LANDING m_landing[BATCH];
    uint8_t m_headers[BATCH][GVSP_HEADER_SIZE];
    std::vector<uint8_t> m_spill;      // BATCH spills
    std::vector<uint8_t> m_relocated;  // BATCH slots moved aside
};

}  // namespace ZvGvFilter
