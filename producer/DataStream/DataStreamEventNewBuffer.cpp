#include "DataStreamEventNewBuffer.h"

#include <cstring>

#include "Buffer/InfoReply.h"
#include "DataStream.h"
#include "Errors/TLException.h"
#include "Module/Helper.h"

namespace GenICam {
namespace Client {

namespace {
constexpr size_t kEventDataSize = 16;
constexpr size_t kEventDataFieldSize = 8;
constexpr int32_t kEventType = EVENT_NEW_BUFFER;
}  // namespace

CDataStreamEventNewBuffer::CDataStreamEventNewBuffer(CDataStream* stream) : m_stream(stream) {}

CDataStreamEventNewBuffer::~CDataStreamEventNewBuffer() {
    try {
        DisableEvent();
    } catch (const CTLException&) {
        // Not registered: the usual case.
    }
}

void CDataStreamEventNewBuffer::__CheckEnabled() const {
    if (!m_enabled) THROW_TL_EXCEPTION(GC_ERR_INVALID_HANDLE, "Event handle invalid.");
}

void CDataStreamEventNewBuffer::EnableEvent() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_enabled) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Event has been registered.");
    m_enabled = true;
}

void CDataStreamEventNewBuffer::DisableEvent() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_enabled) THROW_TL_EXCEPTION(GC_ERR_INVALID_HANDLE, "The event has not previously been registered");
    m_stream->TerminateWait();
    m_enabled = false;
}

void CDataStreamEventNewBuffer::GetData(void* pBuffer, size_t* piSize, uint64_t iTimeout) {
    __CheckEnabled();
    m_stream->GetFilledBuffer(pBuffer, piSize, iTimeout);
}

void CDataStreamEventNewBuffer::GetInfo(EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                        size_t* piSize) {
    __CheckEnabled();
    switch (iInfoCmd) {
        case EVENT_EVENT_TYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, kEventType);
        case EVENT_NUM_IN_QUEUE: return m_stream->GetInfo(STREAM_INFO_NUM_AWAIT_DELIVERY, piType, pBuffer, piSize);
        case EVENT_NUM_FIRED: return InfoReply::UInt64(pBuffer, piSize, piType, m_stream->GetFiredCount());
        case EVENT_SIZE_MAX: return InfoReply::SizeT(pBuffer, piSize, piType, kEventDataSize);
        case EVENT_INFO_DATA_SIZE_MAX: return InfoReply::SizeT(pBuffer, piSize, piType, kEventDataFieldSize);
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Invalid Event Info ID.");
    }
}

void CDataStreamEventNewBuffer::GetDataInfo(const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                                            INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize) {
    __CheckEnabled();
    if (pInBuffer == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Handle.");
    if (iInSize < kEventDataSize) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    size_t field = 0;
    switch (iInfoCmd) {
        case EVENT_DATA_ID: field = 0; break;
        case EVENT_DATA_VALUE: field = 1; break;
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Invalid Event Data Info ID.");
    }
    void* value = nullptr;
    std::memcpy(&value, static_cast<const uint8_t*>(pInBuffer) + field * kEventDataFieldSize, sizeof(value));
    InfoReply::Pointer(pOutBuffer, piOutSize, piType, value);
}

void CDataStreamEventNewBuffer::Flush() {
    __CheckEnabled();
    m_stream->FlushQueue(ACQ_QUEUE_OUTPUT_DISCARD);
}

void CDataStreamEventNewBuffer::Kill() {
    __CheckEnabled();
    m_stream->TerminateWait();
}

void CDataStreamEventNewBuffer::_DoEndWaits() { m_stream->TerminateWait(); }

}  // namespace Client
}  // namespace GenICam
