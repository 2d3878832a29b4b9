/*
 * Owns the memory of one buffer and the transfers that fill it, and answers queries about the
 * result. Memory has to be announced or allocated first. SplitTransferNode then cuts it into an
 * ordered list of leader, payload and trailer nodes, and FinishTransferNode waits for them in that
 * order while adding up the delivered bytes. Queries take a BUFFER_STATE snapshot of the marks,
 * the sizes and, where needed, the leader and trailer records, and the static functions answer
 * from that snapshot alone. The delivered and expected sizes link the two halves: transfers write
 * them, and queries judge completeness by them.
 */
#include "BufferInfo.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ChunkWalker.h"
#include "InfoReply.h"
#include "Errors/TLException.h"
#include "Module/Helper.h"
#include "Transfer/TransferLocalBufferNode.h"
#include "Transfer/TransferLocalCopyBufNode.h"
#include "Transfer/TransferUserBufferNode.h"
#include "USB/BulkEndpoint.h"

namespace GenICam {
namespace Client {

namespace {

constexpr uint32_t kLeaderTimeoutMs = 0xFFFFFFFF;
constexpr uint32_t kTransferTimeoutMs = 500;
constexpr uint16_t kPayloadImage = 0x0001;
constexpr uint16_t kPayloadChunk = 0x4000;
constexpr uint16_t kPayloadImageChunk = 0x4001;
const char kTLType[] = "U3V";

// Caps the size at the node's own buffer, so a larger transfer count cannot claim bytes past its
// end: 80 counted bytes in a 64-byte buffer give a record of 64.
U3V_RECORD RecordOf(const CTransferLocalBufferNode& node) {
    return U3V_RECORD{node.GetBuffer(), std::min(node.GetTransferredSize(), node.GetBufferSize())};
}

// Translates the leader's payload type into the GenTL constant, so 0x4001 becomes
// PAYLOAD_TYPE_CHUNK_DATA. An unlisted type is reported as unknown rather than refused.
size_t PayloadTypeOf(uint16_t type) {
    switch (type) {
        case kPayloadImage: return PAYLOAD_TYPE_IMAGE;
        case kPayloadChunk: return PAYLOAD_TYPE_CHUNK_ONLY;
        case kPayloadImageChunk: return PAYLOAD_TYPE_CHUNK_DATA;
        default: return PAYLOAD_TYPE_UNKNOWN;
    }
}

}  // namespace

CBufferInfo::CBufferInfo(const std::shared_ptr<USB::CBulkEndpoint>& endpoint, const LEADER_TRAILER_LAYOUT& layout)
    : CBufferModule({"GenICam::Client::CBufferInfo", false, false}), m_endpoint(endpoint) {
    // The zero test on Alignment has to stand before the remainders, which would otherwise divide
    // by zero. With an alignment of 512, a leader size of 1024 passes and 1000 is refused.
    if (!m_endpoint || layout.LeaderSize == 0 || layout.TrailerSize == 0 || layout.Alignment == 0 ||
        layout.LeaderSize % layout.Alignment != 0 || layout.TrailerSize % layout.Alignment != 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // Leader and trailer nodes are made once and reused by each node list, so their records stay
    // readable after the list is cleared.
    m_leaderNode = std::make_shared<CTransferLocalBufferNode>(m_endpoint, layout.LeaderSize, kLeaderTimeoutMs);
    m_trailerNode = std::make_shared<CTransferLocalBufferNode>(m_endpoint, layout.TrailerSize, kTransferTimeoutMs);
}

CBufferInfo::~CBufferInfo() {
    // Only memory from AllocAndAnnounceBuffer is freed here; announced memory still belongs to
    // whoever passed it in.
    if (m_allocated) std::free(m_memory);
}

// ---- memory ----

void CBufferInfo::AnnounceBuffer(void* pBuffer, size_t iSize, void* pPrivate) {
    if (pBuffer == nullptr || iSize == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    m_memory = static_cast<uint8_t*>(pBuffer);
    m_size = iSize;
    m_userPointer = pPrivate;
}

void CBufferInfo::AllocAndAnnounceBuffer(size_t iSize, void* pPrivate) {
    if (iSize == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    m_memory = static_cast<uint8_t*>(std::malloc(iSize));
    // Throwing before m_allocated is set leaves nothing for the destructor to free.
    if (m_memory == nullptr) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_EXHAUSTED, "buffer alloc fail.");
    m_allocated = true;
    m_size = iSize;
    m_userPointer = pPrivate;
}

// Gives announced memory back to its owner through ppBuffer, but frees memory allocated here and
// hands out null for it. Without ppBuffer the memory is left alone, and the destructor frees it if
// it was allocated here. Payload nodes were given addresses inside this memory, so no transfer may
// still be running.
void CBufferInfo::RevokeBuffer(void** ppBuffer, void** ppPrivate) {
    if (ppBuffer != nullptr) {
        if (m_allocated) {
            std::free(m_memory);
            // Clearing the pointer and the mark keeps the caller from receiving a freed address
            // and the destructor from freeing it a second time.
            m_memory = nullptr;
            m_allocated = false;
        }
        *ppBuffer = m_memory;
    }
    if (ppPrivate != nullptr) *ppPrivate = m_userPointer;
}

// ---- marks ----

void CBufferInfo::SetImagePresent(bool present) {
    m_imagePresent = present;
    // Nothing in this class clears this mark again; until the first call, BUFFER_INFO_IMAGEPRESENT
    // is refused.
    m_imagePresentValid = true;
}

// Wipes the first four bytes of both records, so that the start of an earlier frame's leader or
// trailer does not linger into the next transfer. The bytes behind them stay as they were.
void CBufferInfo::ResetMagicKeys() {
    std::fill_n(m_leaderNode->GetBuffer(), std::min<uint32_t>(4, m_leaderNode->GetBufferSize()), 0);
    std::fill_n(m_trailerNode->GetBuffer(), std::min<uint32_t>(4, m_trailerNode->GetBufferSize()), 0);
}

// Built anew from the nodes on each call, so two calls during a transfer may see different sizes.
CStreamRecords CBufferInfo::__Records() const {
    return CStreamRecords(RecordOf(*m_leaderNode), RecordOf(*m_trailerNode));
}

bool CBufferInfo::IsIncomplete() const { return __Records().IsIncomplete(m_deliveredSize, m_expectedSize); }

// Without records the snapshot gets null, empty ones, and the node buffers are not touched. The
// initializers follow the member order of BUFFER_STATE. The marks are loaded one by one without a
// lock, so during a transfer they may stem from slightly different moments.
BUFFER_STATE CBufferInfo::__State(bool withRecords) const {
    const CStreamRecords records = withRecords ? __Records() : CStreamRecords({nullptr, 0}, {nullptr, 0});
    return BUFFER_STATE{m_memory,        m_size,          m_userPointer,       m_newData,
                        m_queued,        m_acquiring,     m_imagePresent,      m_imagePresentValid,
                        m_deliveredSize, m_expectedSize,  records};
}

// The other queries stay away from the records, which the acquisition thread may be filling.
bool CBufferInfo::__ReadsRecords(BUFFER_INFO_CMD iInfoCmd) {
    // This list has to keep step with __Answer and __Record: a command that uses the records but
    // is missing here would be answered from empty ones.
    switch (iInfoCmd) {
        case BUFFER_INFO_TIMESTAMP:
        case BUFFER_INFO_IS_INCOMPLETE:
        case BUFFER_INFO_SIZE_FILLED:
        case BUFFER_INFO_WIDTH:
        case BUFFER_INFO_HEIGHT:
        case BUFFER_INFO_XOFFSET:
        case BUFFER_INFO_YOFFSET:
        case BUFFER_INFO_XPADDING:
        case BUFFER_INFO_FRAMEID:
        case BUFFER_INFO_PAYLOADTYPE:
        case BUFFER_INFO_PIXELFORMAT:
        case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
        case BUFFER_INFO_CHUNKLAYOUTID:
        case BUFFER_INFO_CONTAINS_CHUNKDATA:
        case BUFFER_INFO_ZV_RECORD: return true;
        default: return false;
    }
}

// ---- transfers ----

void CBufferInfo::SplitTransferNode(const PAYLOAD_TRANSFER_LAYOUT& layout) {
    // Widened before multiplying, because 4096 transfers of 1 MiB would wrap to 0 in 32 bits.
    const uint64_t direct = uint64_t{layout.TransferCount} * layout.TransferSize;
    // The final transfers count with their data sizes, not their transfer sizes, as only the data
    // has to fit. Two transfers of 1024 bytes, a final one with 512 data bytes and another with
    // 100 need 2048 + 512 + 100 = 2660 bytes.
    if (m_size < layout.PayloadSize ||
        m_size < direct + layout.FinalTransfer1DataSize + uint64_t{layout.FinalTransfer2DataSize})
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    ResetMagicKeys();
    // The new list is built aside and swapped in at the end, so an exception on the way leaves the
    // previous list and expected size in place.
    std::vector<std::shared_ptr<CTransferNode>> nodes;
    // The four extra places are for the leader, the two final transfers and the trailer.
    nodes.reserve(layout.TransferCount + 4u);
    nodes.push_back(m_leaderNode);
    // These nodes receive straight into the buffer memory, each at its multiple of TransferSize.
    // The 64-bit index keeps the offset from wrapping.
    for (uint64_t i = 0; i < layout.TransferCount; ++i)
        nodes.push_back(std::make_shared<CTransferUserBufferNode>(m_endpoint, m_memory + i * layout.TransferSize,
                                                                  layout.TransferSize, kTransferTimeoutMs));
    uint8_t* position = m_memory + direct;
    if (layout.FinalTransfer1Size != 0) {
        // A transfer that is all data can land in place. One that is larger than its data goes
        // through a node with its own copy buffer, since receiving 1024 bytes for 100 bytes of
        // data in place could write 924 bytes too far.
        if (layout.FinalTransfer1DataSize == layout.FinalTransfer1Size)
            nodes.push_back(std::make_shared<CTransferUserBufferNode>(m_endpoint, position, layout.FinalTransfer1Size,
                                                                      kTransferTimeoutMs));
        else
            nodes.push_back(std::make_shared<CTransferLocalCopyBufNode>(
                m_endpoint, layout.FinalTransfer1Size, position, layout.FinalTransfer1DataSize, kTransferTimeoutMs));
        // Advances by the data size, so that the last piece follows without a gap.
        position += layout.FinalTransfer1DataSize;
    }
    if (layout.FinalTransfer2Size != 0)
        nodes.push_back(std::make_shared<CTransferLocalCopyBufNode>(
            m_endpoint, layout.FinalTransfer2Size, position, layout.FinalTransfer2DataSize, kTransferTimeoutMs));
    // The trailer has to be last and the leader first, because FinishTransferNode tells them from
    // payload by position.
    nodes.push_back(m_trailerNode);
    m_nodes.swap(nodes);
    m_expectedSize = layout.PayloadSize;
}

// Drops the list's references only; the leader and trailer nodes live on through their own
// members.
void CBufferInfo::ClearTransferNodes() {
    try {
        m_nodes.clear();
    } catch (...) {
        // Emptying a list cannot leave anything to undo.
    }
}

// The leader is the first transfer of a frame, so its event tells that one has begun. The node
// exists from construction on, hence the handle can be fetched before any list is built.
HANDLE CBufferInfo::GetTransferEvent() const { return m_leaderNode->GetEventHandle(); }

// Waits for the nodes in list order and calls nodeEnded after each one. The caller runs it once
// the leader has arrived.
void CBufferInfo::FinishTransferNode(const std::function<void()>& nodeEnded) {
    // Cleared first, so that the previous frame's byte count is not reported for this one.
    m_deliveredSize = 0;
    m_leaderNode->FinishTransfer();
    nodeEnded();
    uint64_t delivered = 0;
    // Visits only the payload nodes between leader and trailer: with five nodes, indices 1 to 3.
    // Writing i + 1 on the left avoids the wrap that size() - 1 would give for an empty list.
    for (size_t i = 1; i + 1 < m_nodes.size(); ++i) {
        m_nodes[i]->WaitForTransfer();
        delivered += m_nodes[i]->GetTransferredSize();
        // Published after each node, so a query during the transfer sees the bytes counted so far.
        m_deliveredSize = delivered;
        nodeEnded();
    }
    m_trailerNode->WaitForTransfer();
    // Cleared before the last callback, which therefore already finds the buffer no longer
    // acquiring.
    m_acquiring = false;
    nodeEnded();
}

// ---- queries ----

void CBufferInfo::GetBufferInfo(BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    GetBufferInfo(__State(__ReadsRecords(iInfoCmd)), iInfoCmd, piType, pBuffer, piSize);
}

// Chunk queries need the records to tell whether the frame is complete and carries chunks, so the
// snapshot includes them.
void CBufferInfo::GetBufferChunkData(SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) {
    GetBufferChunkData(__State(true), pChunkData, piNumChunks);
}

void CBufferInfo::GetBufferInfo(const BUFFER_STATE& state, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                void* pBuffer, size_t* piSize) {
    const BUFFER_FACTS facts = __Facts(state.records);
    if (iInfoCmd == BUFFER_INFO_ZV_RECORD) return InfoReply::Record(pBuffer, piSize, piType, __Record(state, facts));
    __Answer(state, facts, iInfoCmd, piType, pBuffer, piSize);
}

// Fills in one pass what __Answer gives command by command. Where __Answer would throw, the field
// stays zero and its Valid bit stays clear, so the conditions in both functions have to change
// together. Marks such as queued or new data are not part of the record.
ZV_BUFFER_RECORD CBufferInfo::__Record(const BUFFER_STATE& state, const BUFFER_FACTS& facts) {
    using InfoReply::Put;
    const CStreamRecords& records = state.records;
    ZV_BUFFER_RECORD record = InfoReply::EmptyRecord();
    Put(record, BUFFER_INFO_SIZE, record.BufferSize, state.size);
    Put(record, BUFFER_INFO_YPADDING, record.YPadding, 0);
    Put(record, BUFFER_INFO_IMAGEOFFSET, record.ImageOffset, 0);
    Put(record, BUFFER_INFO_PIXELFORMAT_NAMESPACE, record.PixelFormatNamespace, PIXELFORMAT_NAMESPACE_PFNC_32BIT);
    Put(record, BUFFER_INFO_IS_INCOMPLETE, record.IsIncomplete,
        records.IsIncomplete(state.deliveredSize, state.expectedSize));
    // Put converts with static_cast, which cannot remove const, so it is removed here.
    Put(record, BUFFER_INFO_BASE, record.Base, const_cast<uint8_t*>(state.base));
    Put(record, BUFFER_INFO_USER_PTR, record.UserPointer, state.userPointer);
    if (facts.leader) {
        Put(record, BUFFER_INFO_TIMESTAMP, record.TimeStamp, records.Timestamp());
        Put(record, BUFFER_INFO_SIZE_FILLED, record.SizeFilled,
            facts.valid ? records.ValidPayloadSize() : state.deliveredSize);
        Put(record, BUFFER_INFO_PAYLOADTYPE, record.PayloadType, PayloadTypeOf(records.PayloadType()));
    }
    if (facts.image) {
        Put(record, BUFFER_INFO_WIDTH, record.Width, records.SizeX());
        Put(record, BUFFER_INFO_HEIGHT, record.Height, records.SizeY());
        Put(record, BUFFER_INFO_XOFFSET, record.XOffset, records.OffsetX());
        Put(record, BUFFER_INFO_YOFFSET, record.YOffset, records.OffsetY());
        Put(record, BUFFER_INFO_XPADDING, record.XPadding, records.PaddingX());
        Put(record, BUFFER_INFO_PIXELFORMAT, record.PixelFormat, records.PixelFormat());
    }
    if (facts.frameID) Put(record, BUFFER_INFO_FRAMEID, record.FrameID, records.BlockID());
    return record;
}

// The leader's values stand once it arrived whole, also for a frame whose later transfers failed:
// such a frame is handed out incomplete, with what it holds.
CBufferInfo::BUFFER_FACTS CBufferInfo::__Facts(const CStreamRecords& records) {
    const bool leader = records.HasLeader();
    const bool image = leader && records.HasImage();
    // The block ID is also given for a payload type not known here, but not for a known type
    // without an image.
    return BUFFER_FACTS{records.IsLeaderValid(), leader, image, image || (leader && !records.HasKnownPayload())};
}

void CBufferInfo::__Answer(const BUFFER_STATE& state, const BUFFER_FACTS& facts, BUFFER_INFO_CMD iInfoCmd,
                           INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const CStreamRecords& records = state.records;
    // The names bind by position to the members of BUFFER_FACTS. All four are bool, so reordering
    // the struct would still compile and silently swap the conditions.
    const auto [valid, leader, image, frameID] = facts;
    // A value whose condition fails is refused with its own name.
    auto require = [](bool condition, const char* what) {
        if (!condition) THROW_TL_EXCEPTION(GC_ERR_NOT_AVAILABLE, "%s is not available.", what);
    };
    // Each case either returns or throws, so none falls through into the next.
    switch (iInfoCmd) {
        case BUFFER_INFO_BASE: return InfoReply::Pointer(pBuffer, piSize, piType, state.base);
        case BUFFER_INFO_SIZE: return InfoReply::SizeT(pBuffer, piSize, piType, state.size);
        case BUFFER_INFO_USER_PTR: return InfoReply::Pointer(pBuffer, piSize, piType, state.userPointer);
        case BUFFER_INFO_TIMESTAMP:
            require(leader, "BUFFER_INFO_TIMESTAMP");
            return InfoReply::UInt64(pBuffer, piSize, piType, records.Timestamp());
        case BUFFER_INFO_NEW_DATA: return InfoReply::Bool(pBuffer, piSize, piType, state.newData);
        case BUFFER_INFO_IS_QUEUED: return InfoReply::Bool(pBuffer, piSize, piType, state.queued);
        case BUFFER_INFO_IS_ACQUIRING: return InfoReply::Bool(pBuffer, piSize, piType, state.acquiring);
        case BUFFER_INFO_IS_INCOMPLETE:
            // Needs no leader: a frame without one still gets an answer instead of a refusal.
            return InfoReply::Bool(pBuffer, piSize, piType, records.IsIncomplete(state.deliveredSize, state.expectedSize));
        case BUFFER_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, std::string(kTLType));
        case BUFFER_INFO_SIZE_FILLED:
            require(leader, "BUFFER_INFO_SIZE_FILLED");
            // Without its trailer a frame holds the payload bytes that landed before the failure.
            return InfoReply::SizeT(pBuffer, piSize, piType, valid ? records.ValidPayloadSize() : state.deliveredSize);
        case BUFFER_INFO_WIDTH:
            require(image, "BUFFER_INFO_WIDTH");
            return InfoReply::SizeT(pBuffer, piSize, piType, records.SizeX());
        case BUFFER_INFO_HEIGHT:
            require(image, "BUFFER_INFO_HEIGHT");
            return InfoReply::SizeT(pBuffer, piSize, piType, records.SizeY());
        case BUFFER_INFO_XOFFSET:
            require(image, "BUFFER_INFO_XOFFSET");
            return InfoReply::SizeT(pBuffer, piSize, piType, records.OffsetX());
        case BUFFER_INFO_YOFFSET:
            require(image, "BUFFER_INFO_YOFFSET");
            return InfoReply::SizeT(pBuffer, piSize, piType, records.OffsetY());
        case BUFFER_INFO_XPADDING:
            require(image, "BUFFER_INFO_XPADDING");
            return InfoReply::SizeT(pBuffer, piSize, piType, records.PaddingX());
        case BUFFER_INFO_YPADDING: return InfoReply::SizeT(pBuffer, piSize, piType, 0);
        case BUFFER_INFO_FRAMEID:
            require(frameID, "BUFFER_INFO_FRAMEID");
            return InfoReply::UInt64(pBuffer, piSize, piType, records.BlockID());
        case BUFFER_INFO_IMAGEPRESENT:
            if (!state.imagePresentValid)
                THROW_TL_EXCEPTION(GC_ERR_NOT_AVAILABLE,
                                   "No image has been filled,so BUFFER_INFO_IMAGEPRESENT is not available now.");
            return InfoReply::Bool(pBuffer, piSize, piType, state.imagePresent);
        case BUFFER_INFO_IMAGEOFFSET: return InfoReply::SizeT(pBuffer, piSize, piType, 0);
        case BUFFER_INFO_PAYLOADTYPE:
            require(leader, "BUFFER_INFO_PAYLOADTYPE");
            return InfoReply::SizeT(pBuffer, piSize, piType, PayloadTypeOf(records.PayloadType()));
        case BUFFER_INFO_PIXELFORMAT:
            require(image, "BUFFER_INFO_PIXELFORMAT");
            return InfoReply::UInt64(pBuffer, piSize, piType, records.PixelFormat());
        case BUFFER_INFO_PIXELFORMAT_NAMESPACE:
            return InfoReply::UInt64(pBuffer, piSize, piType, PIXELFORMAT_NAMESPACE_PFNC_32BIT);
        case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
            // Stricter than the plain height: the trailer must also agree with the leader, whereas
            // BUFFER_INFO_HEIGHT needs the leader alone.
            require(valid && image, "BUFFER_INFO_DELIVERED_IMAGEHEIGHT");
            return InfoReply::SizeT(pBuffer, piSize, piType, records.DeliveredSizeY());
        case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE:
            THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE is not implemented.");
        case BUFFER_INFO_CHUNKLAYOUTID:
            require(valid && records.HasChunk(), "BUFFER_INFO_CHUNKLAYOUTID");
            return InfoReply::UInt64(pBuffer, piSize, piType, records.ChunkLayoutID());
        case BUFFER_INFO_FILENAME: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "BUFFER_INFO_FILENAME is not implemented!");
        case BUFFER_INFO_PIXEL_ENDIANNESS:
            return Helper::SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(PIXELENDIANNESS_LITTLE));
        // The plain count of received payload bytes, which may differ from BUFFER_INFO_SIZE_FILLED
        // once the trailer is valid.
        case BUFFER_INFO_DATA_SIZE: return InfoReply::SizeT(pBuffer, piSize, piType, state.deliveredSize);
        case BUFFER_INFO_TIMESTAMP_NS:
            THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "BUFFER_INFO_TIMESTAMP_NS is not implemented!");
        // SplitTransferNode refuses a layout whose payload exceeds the memory, so the answer is
        // fixed.
        case BUFFER_INFO_DATA_LARGER_THAN_BUFFER: return InfoReply::Bool(pBuffer, piSize, piType, false);
        case BUFFER_INFO_CONTAINS_CHUNKDATA:
            require(valid, "BUFFER_INFO_CONTAINS_CHUNKDATA");
            return InfoReply::Bool(pBuffer, piSize, piType, records.HasChunk());
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Error Inquire buffer info!");
    }
}

// Serves the usual two calls: with a null pChunkData it only reports the number of chunks, and
// with an array *piNumChunks is its capacity going in and the number of entries coming out.
void CBufferInfo::GetBufferChunkData(const BUFFER_STATE& state, SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) {
    if (piNumChunks == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // While the buffer is acquiring or incomplete, the end of the data, where the walk starts, is
    // not settled.
    if (state.records.IsIncomplete(state.deliveredSize, state.expectedSize) || state.acquiring)
        THROW_TL_EXCEPTION(GC_ERR_NOT_AVAILABLE, "buffer not available.");
    if (!state.records.HasChunk() || state.deliveredSize == 0)
        THROW_TL_EXCEPTION(GC_ERR_NO_DATA, "not contain chunk data.");
    // Only bytes inside the buffer memory are walked, whatever was counted as delivered.
    const uint64_t size = std::min(state.deliveredSize, state.size);
    size_t count = 0;
    switch (WalkChunks(state.base, size, pChunkData, *piNumChunks, &count)) {
        case CHUNK_WALK::Ok: break;
        case CHUNK_WALK::BadLength: THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid parameter.");
        default: THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "buffer not available.");
    }
    // WalkChunks reports success even when the array is too small, but records nothing. Room for 2
    // with 3 chunks present ends here, and *piNumChunks keeps its 2.
    if (pChunkData != nullptr && *piNumChunks < count)
        THROW_TL_EXCEPTION(GC_ERR_BUFFER_TOO_SMALL, "User's Buffer is too small.");
    *piNumChunks = count;
}

// ---- module faces it does not have ----

void CBufferInfo::ReadReg(uint64_t, uint32_t*) { THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "not implemented"); }

void CBufferInfo::WriteReg(uint64_t, uint32_t) { THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "not implemented"); }

}  // namespace Client
}  // namespace GenICam
