/*
 * Turns calls on a stream's new-buffer event into calls on the stream, which owns the queue, the
 * waiting and the counters. The only state of its own that changes is the enabled flag:
 * registration sets it, and the data, info, flush and kill calls throw while it is clear. Filled
 * buffers travel as a 16-byte block that MakeEventData packs and GetDataInfo unpacks, so both must
 * agree on its layout.
 */
#include "DataStreamEventNewBuffer.h"

#include <cstring>

#include "Buffer/InfoReply.h"
#include "Errors/TLException.h"
#include "Module/Helper.h"

namespace GenICam {
namespace Client {

namespace {
// Offset step between the two fields: the handle starts at byte 0, the user pointer at byte 8,
// which together fill EVENT_DATA_SIZE.
constexpr size_t kEventDataFieldSize = 8;
}  // namespace

CDataStreamEventNewBuffer::CDataStreamEventNewBuffer(std::unique_ptr<INewBufferStream> stream,
                                                     const NEW_BUFFER_EVENT_RULES& rules)
    : m_stream(std::move(stream)), m_rules(rules) {}

// An event still registered calls KillWait on the stream here, so the stream must outlive this
// object.
CDataStreamEventNewBuffer::~CDataStreamEventNewBuffer() { __EndRegistration(); }

CDataStreamEventNewBuffer::EVENT_DATA CDataStreamEventNewBuffer::MakeEventData(const void* bufferHandle,
                                                                               const void* userPointer) {
    // Zeroed first, so that pointers shorter than 8 bytes leave the rest of their field 0.
    EVENT_DATA data{};
    std::memcpy(data.data(), &bufferHandle, sizeof(bufferHandle));
    std::memcpy(data.data() + kEventDataFieldSize, &userPointer, sizeof(userPointer));
    return data;
}

// Reads the caller's buffer as input, so this must run before anything is written to it. The size
// test comes first because a plain 16-byte buffer has no record to look at; memcpy spares the
// caller any alignment duty.
bool CDataStreamEventNewBuffer::__AsksForRecord(const void* pBuffer, size_t size) {
    if (size < sizeof(ZV_NEW_BUFFER_EVENT)) return false;
    uint32_t magicAndSize[2] = {};
    std::memcpy(magicAndSize, static_cast<const uint8_t*>(pBuffer) + offsetof(ZV_NEW_BUFFER_EVENT, Record),
                sizeof(magicAndSize));
    return magicAndSize[0] == ZV_BUFFER_RECORD_MAGIC && magicAndSize[1] == 0;
}

void CDataStreamEventNewBuffer::__CheckEnabled() const {
    if (!m_enabled) THROW_TL_EXCEPTION(GC_ERR_INVALID_HANDLE, "Event handle invalid.");
}

// The lock lets only one of several concurrent calls find the event enabled and return true. An
// unregistered event returns before KillWait, which could otherwise end a later wait.
bool CDataStreamEventNewBuffer::__EndRegistration() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_enabled) return false;
    m_stream->KillWait();
    m_enabled = false;
    return true;
}

// Test and set share one lock, so two callers cannot both see the flag clear.
void CDataStreamEventNewBuffer::EnableEvent() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_enabled) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Event has been registered.");
    m_enabled = true;
}

void CDataStreamEventNewBuffer::DisableEvent() {
    if (!__EndRegistration() && m_rules.refuseDisableUnregistered)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_HANDLE, "The event has not previously been registered");
}

void CDataStreamEventNewBuffer::__CheckEventID(const std::string& caller, EVENT_TYPE iEventID) {
    if (iEventID != EVENT_NEW_BUFFER)
        throw CTLException(caller, __LINE__, GC_ERR_NOT_IMPLEMENTED,
                           FormatString("The event ID %d is not implemented", static_cast<int32_t>(iEventID)));
}

// The pointer and event ID are checked before enabling, so a call refused for either leaves the
// registration as it was.
void CDataStreamEventNewBuffer::RegisterFor(const std::string& caller, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent,
                                            const std::function<void()>& onEnabled) {
    if (phEvent == nullptr) throw CTLException(caller, __LINE__, GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    __CheckEventID(caller, iEventID);
    EnableEvent();
    onEnabled();
    *phEvent = ToHandle();
}

void CDataStreamEventNewBuffer::UnregisterFor(const std::string& caller, EVENT_TYPE iEventID) {
    __CheckEventID(caller, iEventID);
    DisableEvent();
}

// Waits without holding m_lock; otherwise DisableEvent could not get in to end the wait.
void CDataStreamEventNewBuffer::GetData(void* pBuffer, size_t* piSize, uint64_t iTimeout) {
    __CheckEnabled();
    m_stream->GetFilledBuffer(pBuffer, piSize, iTimeout);
}

void CDataStreamEventNewBuffer::GetInfo(EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                        size_t* piSize) {
    __CheckEnabled();
    switch (iInfoCmd) {
        case EVENT_EVENT_TYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, int32_t{EVENT_NEW_BUFFER});
        case EVENT_NUM_IN_QUEUE: return m_stream->GetAwaitDelivery(piType, pBuffer, piSize);
        case EVENT_NUM_FIRED: return InfoReply::UInt64(pBuffer, piSize, piType, m_stream->GetFiredCount());
        case EVENT_SIZE_MAX: return InfoReply::SizeT(pBuffer, piSize, piType, EVENT_DATA_SIZE);
        case EVENT_INFO_DATA_SIZE_MAX: return InfoReply::SizeT(pBuffer, piSize, piType, m_rules.dataInfoSizeMax);
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Invalid Event Info ID.");
    }
}

// Accepts blocks longer than 16 bytes, such as one with a record appended, and reads only the
// leading fields. EVENT_DATA_VALUE selects field 1, so the pointer is copied from offset 1 * 8 =
// 8.
void CDataStreamEventNewBuffer::GetDataInfo(const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                                            INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize) {
    __CheckEnabled();
    if (pInBuffer == nullptr) THROW_TL_EXCEPTION(m_rules.noEventDataCode, "Invalid Handle.");
    if (iInSize < EVENT_DATA_SIZE) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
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
    m_stream->DiscardOutput();
}

void CDataStreamEventNewBuffer::Kill() {
    __CheckEnabled();
    m_stream->KillWait();
}

// Bypasses __CheckEnabled, unlike Kill, because that would throw for an unregistered event.
void CDataStreamEventNewBuffer::_DoEndWaits() { m_stream->KillWait(); }

}  // namespace Client
}  // namespace GenICam
