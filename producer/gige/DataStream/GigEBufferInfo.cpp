/*
 * Keeps one block of memory registered with the filter driver and answers questions about what the
 * driver put there. A buffer is announced first, then attached once per fill, and revoked at the
 * end. When a request completes, WaitBufferFilled copies the driver's record into m_record under
 * m_recordLock. The information and chunk queries work on a copy of that record plus the atomic
 * flags, which the owning stream also sets. A query therefore doesn't call the driver and shows
 * the state of the last fetch.
 */
#include "DataStream/GigEBufferInfo.h"

#include <cstdlib>
#include <cstring>

#include "Buffer/InfoReply.h"
#include "Errors/TLException.h"
#include "gentl/ImageFit.h"
#include "GVTLInfo.h"
#include "Module/Helper.h"

namespace GenICam {
namespace Client {

namespace {

// The payload types told apart here: image fields need the first, chunk parsing the second, and a
// record with another type gets neither.
constexpr uint16_t PAYLOAD_IMAGE = 1;
constexpr uint16_t PAYLOAD_CHUNK = 4;
// Bytes of one chunk tag: a 4-byte id followed by a 4-byte length.
constexpr uint64_t CHUNK_TAG = 8;

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of the tag
// matters. The bytes 00 00 01 02 give 258.
uint32_t BigEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

}  // namespace

// A missing URL count is ignored; a missing information size fails as a bad parameter.
CBufferInfo::CBufferInfo(IDriver* driver, COMPLETED completed, void* context)
    : CBufferModule({"GenICam::Client::CBufferInfo", false, true}),
      m_driver(driver),
      m_completed(completed),
      m_completedContext(context) {
    // A manual-reset event that starts unsignalled; it belongs to this object, and the destructor
    // closes it.
    m_overlapped.hEvent = ZvOS::CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Without a callback the field stays null, so __Completed, which calls m_completed unchecked,
    // is never registered for such a buffer.
    m_overlapped.Completed = completed ? __Completed : nullptr;
    m_overlapped.CompletedContext = this;
}

// Turns the driver's plain context pointer back into the buffer and passes it on with the owner's
// own context.
void CBufferInfo::__Completed(void* context) {
    auto* buffer = static_cast<CBufferInfo*>(context);
    buffer->m_completed(buffer->m_completedContext, buffer);
}

// Frees only memory that this object allocated. The driver is not told here, so an announced
// buffer has to go through RevokeBuffer before it is destroyed.
CBufferInfo::~CBufferInfo() {
    if (m_allocated) std::free(m_base);
    ZvOS::CloseHandle(m_overlapped.hEvent);
}

// The memory stays the caller's: m_allocated is not set, so for a new object neither RevokeBuffer
// nor the destructor frees it. It has to outlive the announcement.
void CBufferInfo::AnnounceBuffer(void* pBuffer, size_t iSize, void* pPrivate) {
    if (pBuffer == nullptr || iSize == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    m_base = pBuffer;
    m_size = iSize;
    m_user = pPrivate;
    m_driver->DrvAnnounceBuffer(&m_driverHandle);
}

void CBufferInfo::AllocAndAnnounceBuffer(size_t iSize, void* pPrivate) {
    if (iSize == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // A block from an earlier call is released first. m_allocated is cleared before malloc can
    // fail, so it is true only while m_base holds a block of our own.
    if (m_allocated) std::free(m_base);
    m_allocated = false;
    m_base = std::malloc(iSize);
    if (m_base == nullptr) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_EXHAUSTED, "buffer alloc fail.");
    m_allocated = true;
    m_size = iSize;
    m_user = pPrivate;
    // Called last: if the driver refuses, m_allocated is already set and the destructor releases
    // the block.
    m_driver->DrvAnnounceBuffer(&m_driverHandle);
}

// The driver lets go of the handle before the memory is freed. The caller gets back the address it
// announced, or null when the block was allocated here, since that block no longer exists on
// return. Both output pointers are optional.
void CBufferInfo::RevokeBuffer(void** ppBuffer, void** ppPrivate) {
    m_driver->DrvRevokeBuffer(m_driverHandle);
    if (ppBuffer != nullptr) *ppBuffer = m_allocated ? nullptr : m_base;
    if (m_allocated) {
        std::free(m_base);
        m_base = nullptr;
        m_allocated = false;
    }
    if (ppPrivate != nullptr) *ppPrivate = m_user;
    m_driverHandle = 0;
}

// The driver keeps working with m_base and m_overlapped until the request completes, so this
// object has to stay alive and in place while it is attached.
void CBufferInfo::AttachBuffer() { m_driver->DrvAttachBuffer(m_driverHandle, m_base, m_size, &m_overlapped); }

void CBufferInfo::UpdateBufferInfo() { __FetchRecord(); }

// The driver is asked before the lock is taken, so queries wait only for the copying of the
// record. The local starts zeroed, and if the driver call throws, m_record keeps its former
// content.
DRIVER_BUFFER_INFO CBufferInfo::__FetchRecord() {
    DRIVER_BUFFER_INFO record{};
    m_driver->DrvGetBufferInfo(m_driverHandle, &record);
    std::lock_guard<std::mutex> guard(m_recordLock);
    m_record = record;
    return record;
}

// Returns a copy, so one query sees fields of a single fetch even if the receive thread stores a
// new record meanwhile.
DRIVER_BUFFER_INFO CBufferInfo::__Record() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_record;
}

// The status of the last fetch, not a fresh question to the driver.
uint32_t CBufferInfo::Status() { return __Record().Status; }

// Only status 0 is complete: every other status, a request that failed and an image whose
// leader's sizes do not fit what was filled are incomplete.
bool CBufferInfo::WaitBufferFilled(uint32_t timeoutMs) {
    // False here means the request is still pending; nothing is fetched and Attached stays true,
    // which is how the caller tells this case from a buffer given back.
    if (!m_driver->DrvWaitAttachBuffer(m_driverHandle, m_base, &m_overlapped, timeoutMs)) return false;
    // The driver's answer serves the checks below: no second read of the record under its lock.
    const DRIVER_BUFFER_INFO record = __FetchRecord();
    const uint32_t status = record.Status;
    // Given back without data: clearing Attached tells the stream that the driver no longer holds
    // the buffer and that it has to be attached again.
    if (status == ZvGvFilter::BUFFER_DETACHED) {
        Attached = false;
        return false;
    }
    // The leader's sizes come from the network and are compared with the bytes really filled.
    // Without this, a complete status could announce an image larger than its data.
    const bool lyingLeader = record.LeaderValid != 0 && record.PayloadType == PAYLOAD_IMAGE &&
                             !ImageFitsPayload(record.SizeX, record.SizeY, record.PixelFormat, record.SizeFilled);
    // The flag is only raised here; the stream's QueueBuffer lowers it before the next fill.
    if (status != ZvGvFilter::BUFFER_COMPLETE || lyingLeader) Incomplete = true;
    return true;
}

// Both kinds of reply start from the same copy of the record: either the whole record in one go or
// the answer to a single command.
void CBufferInfo::GetBufferInfo(BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "piSize is Invalid Parameter.");
    const DRIVER_BUFFER_INFO record = __Record();
    if (iInfoCmd == BUFFER_INFO_ZV_RECORD) return InfoReply::Record(pBuffer, piSize, piType, __WholeRecord(record));
    __Answer(record, iInfoCmd, piType, pBuffer, piSize);
}

// Collects in one reply what __Answer gives field by field, under the same conditions. A field
// whose condition fails gets no Put and stays as EmptyRecord made it, where __Answer would throw.
// A condition changed in one of the two has to be changed in the other.
ZV_BUFFER_RECORD CBufferInfo::__WholeRecord(const DRIVER_BUFFER_INFO& driverRecord) const {
    using InfoReply::Put;
    const bool leader = driverRecord.LeaderValid != 0;
    const bool image = driverRecord.PayloadType == PAYLOAD_IMAGE;
    ZV_BUFFER_RECORD record = InfoReply::EmptyRecord();
    Put(record, BUFFER_INFO_SIZE, record.BufferSize, m_size);
    Put(record, BUFFER_INFO_SIZE_FILLED, record.SizeFilled, driverRecord.SizeFilled);
    Put(record, BUFFER_INFO_IMAGEOFFSET, record.ImageOffset, 0);
    Put(record, BUFFER_INFO_IS_INCOMPLETE, record.IsIncomplete, Incomplete.load());
    Put(record, BUFFER_INFO_BASE, record.Base, m_base);
    Put(record, BUFFER_INFO_USER_PTR, record.UserPointer, m_user);
    if (image) Put(record, BUFFER_INFO_PIXELFORMAT_NAMESPACE, record.PixelFormatNamespace, 1);
    if (leader) {
        // The driver reports the timestamp in two 32-bit halves; the high one is widened before
        // the shift so that no bits are lost. High 1 and low 5 give 4294967301.
        Put(record, BUFFER_INFO_TIMESTAMP, record.TimeStamp,
            uint64_t(driverRecord.TimestampHigh) << 32 | driverRecord.TimestampLow);
        Put(record, BUFFER_INFO_FRAMEID, record.FrameID, driverRecord.BlockId);
        Put(record, BUFFER_INFO_PAYLOADTYPE, record.PayloadType, driverRecord.PayloadType);
    }
    // Sizes, offsets, paddings and pixel format come from an image leader, so both conditions must
    // hold. The namespace above needs only the payload type.
    if (leader && image) {
        Put(record, BUFFER_INFO_WIDTH, record.Width, driverRecord.SizeX);
        Put(record, BUFFER_INFO_HEIGHT, record.Height, driverRecord.SizeY);
        Put(record, BUFFER_INFO_XOFFSET, record.XOffset, driverRecord.OffsetX);
        Put(record, BUFFER_INFO_YOFFSET, record.YOffset, driverRecord.OffsetY);
        Put(record, BUFFER_INFO_XPADDING, record.XPadding, driverRecord.PaddingX);
        Put(record, BUFFER_INFO_YPADDING, record.YPadding, driverRecord.PaddingY);
        Put(record, BUFFER_INFO_PIXELFORMAT, record.PixelFormat, driverRecord.PixelFormat);
    }
    return record;
}

void CBufferInfo::__Answer(const DRIVER_BUFFER_INFO& record, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                           void* pBuffer, size_t* piSize) {
    const bool leader = record.LeaderValid != 0;
    const bool image = record.PayloadType == PAYLOAD_IMAGE;
    // Shared by the six size, offset and padding commands: it throws GC_ERR_NOT_AVAILABLE unless
    // an image leader arrived, so a zero from an unfilled record is not taken for a real width.
    const auto imageField = [&](const char* name, uint64_t value) {
        if (!leader || !image) THROW_TL_EXCEPTION(GC_ERR_NOT_AVAILABLE, "%s is not available.", name);
        InfoReply::SizeT(pBuffer, piSize, piType, value);
    };
    switch (static_cast<uint32_t>(iInfoCmd)) {
        case BUFFER_INFO_BASE: return InfoReply::Pointer(pBuffer, piSize, piType, m_base);
        case BUFFER_INFO_SIZE: return InfoReply::SizeT(pBuffer, piSize, piType, m_size);
        case BUFFER_INFO_USER_PTR: return InfoReply::Pointer(pBuffer, piSize, piType, m_user);
        case BUFFER_INFO_TIMESTAMP:
            if (!leader) THROW_TL_EXCEPTION(GC_ERR_NOT_AVAILABLE, "BUFFER_INFO_TIMESTAMP is not available.");
            return InfoReply::UInt64(pBuffer, piSize, piType, uint64_t(record.TimestampHigh) << 32 | record.TimestampLow);
        // The flags are read live from the atomics and not from the record, so they can be newer
        // than the driver's figures.
        case BUFFER_INFO_NEW_DATA: return InfoReply::Bool(pBuffer, piSize, piType, NewData);
        case BUFFER_INFO_IS_QUEUED: return InfoReply::Bool(pBuffer, piSize, piType, Queued);
        case BUFFER_INFO_IS_ACQUIRING: return InfoReply::Bool(pBuffer, piSize, piType, Acquiring);
        case BUFFER_INFO_IS_INCOMPLETE: return InfoReply::Bool(pBuffer, piSize, piType, Incomplete);
        case BUFFER_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLType());
        case BUFFER_INFO_SIZE_FILLED: return InfoReply::SizeT(pBuffer, piSize, piType, record.SizeFilled);
        case BUFFER_INFO_WIDTH: return imageField("BUFFER_INFO_WIDTH", record.SizeX);
        case BUFFER_INFO_HEIGHT: return imageField("BUFFER_INFO_HEIGHT", record.SizeY);
        case BUFFER_INFO_XOFFSET: return imageField("BUFFER_INFO_XOFFSET", record.OffsetX);
        case BUFFER_INFO_YOFFSET: return imageField("BUFFER_INFO_YOFFSET", record.OffsetY);
        case BUFFER_INFO_XPADDING: return imageField("BUFFER_INFO_XPADDING", record.PaddingX);
        case BUFFER_INFO_YPADDING: return imageField("BUFFER_INFO_YPADDING", record.PaddingY);
        case BUFFER_INFO_FRAMEID:
            if (!leader) THROW_TL_EXCEPTION(GC_ERR_NOT_AVAILABLE, "BUFFER_INFO_FRAMEID is not available.");
            return InfoReply::UInt64(pBuffer, piSize, piType, record.BlockId);
        case BUFFER_INFO_IMAGEPRESENT: return InfoReply::Bool(pBuffer, piSize, piType, ImagePresent);
        case BUFFER_INFO_IMAGEOFFSET: return InfoReply::SizeT(pBuffer, piSize, piType, 0);
        case BUFFER_INFO_PAYLOADTYPE:
            if (!leader) THROW_TL_EXCEPTION(GC_ERR_NOT_AVAILABLE, "BUFFER_INFO_PAYLOADTYPE is not available.");
            return InfoReply::SizeT(pBuffer, piSize, piType, record.PayloadType);
        case BUFFER_INFO_PIXELFORMAT:
            if (!leader || !image) THROW_TL_EXCEPTION(GC_ERR_NOT_AVAILABLE, "BUFFER_INFO_PIXELFORMAT is not available.");
            return InfoReply::UInt64(pBuffer, piSize, piType, record.PixelFormat);
        case BUFFER_INFO_PIXELFORMAT_NAMESPACE:
            if (!image) THROW_TL_EXCEPTION(GC_ERR_NOT_AVAILABLE, "BUFFER_INFO_PIXELFORMAT_NAMESPACE is not available.");
            return InfoReply::UInt64(pBuffer, piSize, piType, 1);
        case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
            // The delivered height depends on the trailer and not on the leader, as does the chunk
            // size below.
            if (!record.TrailerValid || !image)
                THROW_TL_EXCEPTION(GC_ERR_NOT_AVAILABLE, "BUFFER_INFO_DELIVERED_IMAGEHEIGHT is not available.");
            return InfoReply::SizeT(pBuffer, piSize, piType, record.DeliveredHeight);
        case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE:
            if (!record.TrailerValid || record.PayloadType != PAYLOAD_CHUNK)
                THROW_TL_EXCEPTION(GC_ERR_NOT_AVAILABLE, "BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE is not available.");
            return InfoReply::SizeT(pBuffer, piSize, piType, record.DeliveredChunkSize);
        case BUFFER_INFO_CHUNKLAYOUTID:
            THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "BUFFER_INFO_CHUNKLAYOUTID is not implemented!");
        case BUFFER_INFO_FILENAME: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "BUFFER_INFO_FILENAME is not implemented!");
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Error Inquire buffer info!");
    }
}

// Chunk tags (big-endian id and length) walked backwards from the end of the filled bytes, so
// that a buffer larger than the payload is read correctly; every length is checked against the
// bytes left before it is used, and each step consumes at least the tag.
void CBufferInfo::GetBufferChunkData(SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) {
    if (piNumChunks == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    const DRIVER_BUFFER_INFO record = __Record();
    if (record.PayloadType != PAYLOAD_CHUNK) THROW_TL_EXCEPTION(GC_ERR_NO_DATA, "not contain chunk data.");
    // The tags are parsed only for a fully received buffer whose NewData flag is still set;
    // queueing the buffer again clears it.
    if (!NewData || record.Status != ZvGvFilter::BUFFER_COMPLETE)
        THROW_TL_EXCEPTION(GC_ERR_NOT_AVAILABLE, "buffer not available.");
    // The driver's figure is capped by the announced size, so the walk starts inside the memory
    // whatever the record says.
    const uint64_t size = std::min<uint64_t>(record.SizeFilled, m_size);
    const auto* data = static_cast<const uint8_t*>(m_base);
    // The caller's capacity is read before the same variable is reset to serve as the count of
    // chunks found.
    const uint32_t capacity = static_cast<uint32_t>(*piNumChunks);
    size_t count = 0;
    *piNumChunks = 0;
    // position counts the bytes already consumed from the end. With 100 bytes filled, the last tag
    // lies at 92; a length of 20 puts its data at 72 and moves position to 28, so the next tag is
    // read at 64.
    for (uint64_t position = 0; position < size;) {
        if (size < position + CHUNK_TAG) THROW_TL_EXCEPTION(GC_ERR_ERROR, "m_iSize is not fit with buffer.");
        const uint8_t* tag = data + size - position - CHUNK_TAG;
        const uint64_t id = BigEndian32(tag);
        const uint64_t length = BigEndian32(tag + 4);
        // The sum is formed in 64 bits, so a length near the 32-bit limit can't wrap round and
        // pass the check.
        if (size < length + position + CHUNK_TAG) THROW_TL_EXCEPTION(GC_ERR_ERROR, "m_iSize is not fit with buffer.");
        // With a null array the chunks are only counted, so a caller can ask for the number first
        // and then pass an array of that size.
        if (pChunkData != nullptr && count < capacity)
            pChunkData[count] = SINGLE_CHUNK_DATA{id, static_cast<ptrdiff_t>(size - position - length - CHUNK_TAG), length};
        position += length + CHUNK_TAG;
        *piNumChunks = ++count;
        // Tested after the entry is counted: an array of 2 gets both entries, and a third chunk
        // ends the call with *piNumChunks at 3.
        if (pChunkData != nullptr && count > capacity) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "buffer too small.");
    }
}

}  // namespace Client
}  // namespace GenICam
