/*
 * Holds one acquisition buffer and answers queries about it. The memory is either the caller's or
 * allocated here, and m_ownMemory decides who frees it. SetFrame stores the values of a finished
 * frame and marks the buffer delivered; GetBufferInfo then answers single commands from these
 * members, or all frame values together through __WholeRecord. Frame values and flags are separate
 * atomics, so a matching set of them relies on no SetFrame running during the query.
 */
#include "BufferInfo.h"

#include <cstdlib>

#include "Buffer/InfoReply.h"
#include "Errors/TLException.h"
#include "Module/Helper.h"
#include "TLIdentity.h"

namespace GenICam {
namespace Client {

namespace {

// A missing URL count or information size fails as a bad parameter.
const BUFFER_PORT_RULES kPortRules{"GenICam::Client::CBufferInfo", true, true};

}  // namespace

// The caller keeps ownership: this memory is never freed here, and it must outlive its use by the
// acquisition.
CBufferInfo::CBufferInfo(void* memory, size_t size, void* userPointer)
    : CBufferModule(kPortRules), m_memory(memory), m_size(size), m_userPointer(userPointer), m_ownMemory(false) {}

// Allocates the memory itself. If the constructor throws, the destructor does not run, but then
// there is no memory to free either.
CBufferInfo::CBufferInfo(size_t size, void* userPointer)
    : CBufferModule(kPortRules),
      m_memory(std::malloc(size)),
      m_size(size),
      m_userPointer(userPointer),
      m_ownMemory(true) {
    // A buffer without memory would end the acquisition when taken: refuse it here.
    if (m_memory == nullptr) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unable to allocate the buffer memory.");
}

// Caller's memory is left alone. After a Revoke that freed the memory the flag is false, so it is
// not freed twice.
CBufferInfo::~CBufferInfo() {
    if (m_ownMemory) std::free(m_memory);
}

// Both outputs are optional. Caller's memory is handed back as it came; memory allocated here is
// freed and reported as null, so the caller never receives a pointer it would have to free.
// Without ppBuffer, own memory stays until the destructor.
void CBufferInfo::Revoke(void** ppBuffer, void** ppPrivate) {
    if (ppBuffer != nullptr) {
        if (m_ownMemory) {
            std::free(m_memory);
            m_memory = nullptr;
            m_ownMemory = false;
        }
        *ppBuffer = m_memory;
    }
    if (ppPrivate != nullptr) *ppPrivate = m_userPointer;
}

// The frame values are stored before the flags, so a reader that sees m_newData set by this call
// also sees this frame's values or later ones. The queued flag is not touched here.
void CBufferInfo::SetFrame(const FRAME_DESCRIPTION& frame) {
    m_width = frame.width;
    m_height = frame.height;
    m_pixelFormat = frame.pixelFormat;
    m_filled = frame.bytesWritten;
    m_frameID = frame.frameID;
    m_timestamp = frame.timestamp;
    m_incomplete = frame.incomplete;
    m_acquiring = false;
    m_imagePresent = true;
    m_newData = true;
    m_inOutput = true;
}

// Must agree with the single answers of GetBufferInfo, including the constant zeros: a value
// changed in one place has to change in the other. The new-data, queued and acquiring flags are
// not part of the record and are only available as single commands.
ZV_BUFFER_RECORD CBufferInfo::__WholeRecord() const {
    using InfoReply::Put;
    ZV_BUFFER_RECORD record = InfoReply::EmptyRecord();
    Put(record, BUFFER_INFO_BASE, record.Base, m_memory);
    Put(record, BUFFER_INFO_SIZE, record.BufferSize, m_size);
    Put(record, BUFFER_INFO_USER_PTR, record.UserPointer, m_userPointer);
    Put(record, BUFFER_INFO_TIMESTAMP, record.TimeStamp, m_timestamp.load());
    Put(record, BUFFER_INFO_IS_INCOMPLETE, record.IsIncomplete, m_incomplete.load());
    Put(record, BUFFER_INFO_SIZE_FILLED, record.SizeFilled, m_filled.load());
    Put(record, BUFFER_INFO_WIDTH, record.Width, m_width.load());
    Put(record, BUFFER_INFO_HEIGHT, record.Height, m_height.load());
    Put(record, BUFFER_INFO_XOFFSET, record.XOffset, 0);
    Put(record, BUFFER_INFO_YOFFSET, record.YOffset, 0);
    Put(record, BUFFER_INFO_XPADDING, record.XPadding, 0);
    Put(record, BUFFER_INFO_YPADDING, record.YPadding, 0);
    Put(record, BUFFER_INFO_IMAGEOFFSET, record.ImageOffset, 0);
    Put(record, BUFFER_INFO_PAYLOADTYPE, record.PayloadType, 0);
    Put(record, BUFFER_INFO_FRAMEID, record.FrameID, m_frameID.load());
    Put(record, BUFFER_INFO_PIXELFORMAT, record.PixelFormat, m_pixelFormat.load());
    Put(record, BUFFER_INFO_PIXELFORMAT_NAMESPACE, record.PixelFormatNamespace, 0);
    return record;
}

// The size pointer is checked first because every answer needs it; the buffer and type pointers
// are passed on as they came.
void CBufferInfo::GetBufferInfo(BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "piSize is Invalid Parameter.");
    switch (iInfoCmd) {
        case BUFFER_INFO_ZV_RECORD: return InfoReply::Record(pBuffer, piSize, piType, __WholeRecord());
        case BUFFER_INFO_BASE: return InfoReply::Pointer(pBuffer, piSize, piType, m_memory);
        case BUFFER_INFO_SIZE: return InfoReply::SizeT(pBuffer, piSize, piType, m_size);
        case BUFFER_INFO_USER_PTR: return InfoReply::Pointer(pBuffer, piSize, piType, m_userPointer);
        case BUFFER_INFO_TIMESTAMP: return InfoReply::UInt64(pBuffer, piSize, piType, m_timestamp);
        case BUFFER_INFO_NEW_DATA: return InfoReply::Bool(pBuffer, piSize, piType, m_newData);
        case BUFFER_INFO_IS_QUEUED: return InfoReply::Bool(pBuffer, piSize, piType, m_queued);
        case BUFFER_INFO_IS_ACQUIRING: return InfoReply::Bool(pBuffer, piSize, piType, m_acquiring);
        case BUFFER_INFO_IS_INCOMPLETE: return InfoReply::Bool(pBuffer, piSize, piType, m_incomplete);
        case BUFFER_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLType());
        // The bytes the library wrote for the last frame, not the whole buffer.
        case BUFFER_INFO_SIZE_FILLED: return InfoReply::SizeT(pBuffer, piSize, piType, m_filled);
        case BUFFER_INFO_WIDTH: return InfoReply::SizeT(pBuffer, piSize, piType, m_width);
        case BUFFER_INFO_HEIGHT: return InfoReply::SizeT(pBuffer, piSize, piType, m_height);
        // These seven share one answer, a size of 0, whether or not a frame has arrived.
        case BUFFER_INFO_XOFFSET:
        case BUFFER_INFO_YOFFSET:
        case BUFFER_INFO_XPADDING:
        case BUFFER_INFO_YPADDING:
        case BUFFER_INFO_IMAGEOFFSET:
        case BUFFER_INFO_PAYLOADTYPE:
        case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE: return InfoReply::SizeT(pBuffer, piSize, piType, 0);
        case BUFFER_INFO_FRAMEID: return InfoReply::UInt64(pBuffer, piSize, piType, m_frameID);
        case BUFFER_INFO_IMAGEPRESENT: return InfoReply::Bool(pBuffer, piSize, piType, m_imagePresent);
        case BUFFER_INFO_PIXELFORMAT: return InfoReply::UInt64(pBuffer, piSize, piType, m_pixelFormat);
        case BUFFER_INFO_PIXELFORMAT_NAMESPACE: return InfoReply::UInt64(pBuffer, piSize, piType, 0);
        case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
            // Before the first frame this is 0, while BUFFER_INFO_HEIGHT already answers its
            // initial 480. After a frame of height 600 both give 600.
            return InfoReply::SizeT(pBuffer, piSize, piType, m_imagePresent ? m_height.load() : 0);
        case BUFFER_INFO_CHUNKLAYOUTID:
            THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "BUFFER_INFO_CHUNKLAYOUTID is not implemented!");
        case BUFFER_INFO_FILENAME:
            THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "BUFFER_INFO_FILENAME is not implemented!");
        // Commands without a case are refused with the same code as the two named above, but with
        // a general text.
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Error Inquire buffer info!");
    }
}

}  // namespace Client
}  // namespace GenICam
