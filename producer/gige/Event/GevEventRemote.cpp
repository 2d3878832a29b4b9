/*
 * Hands camera event messages from PushEventData to readers that block in GetData. Each record
 * sits in one of two queues: a push moves it from free to filled, a read or flush moves it back.
 * EnableEvent builds the pool; DisableEvent aborts a wait and empties both queues. Where both
 * mutexes are held, m_enableLock is taken before m_dataLock. A sleeping reader holds neither, so
 * pushes, Kill and DisableEvent can get in.
 */
#include "GevEventRemote.h"

#include <chrono>

#include "Errors/FormatString.h"
#include "Errors/TLException.h"
#include "Module/Helper.h"

namespace GenICam {
namespace Client {

namespace {

constexpr const char* kKilledText = "The current wait operation has been terminated through a call to EventKill.";

}  // namespace

CGevEventRemote::~CGevEventRemote() { DisableEvent(); }

bool CGevEventRemote::IsEnabled() const {
    std::lock_guard<std::mutex> guard(m_enableLock);
    return m_enabled;
}

// Checks at entry and lets go of the enable lock again. GetData must not keep that lock while it
// waits, or DisableEvent would block behind the very reader it has to wake.
void CGevEventRemote::__CheckEnabled() const {
    if (!IsEnabled()) THROW_TL_EXCEPTION(GC_ERR_INVALID_HANDLE, "Event handle invalid.");
}

void CGevEventRemote::EnableEvent() {
    std::lock_guard<std::mutex> enable(m_enableLock);
    if (m_enabled) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Event has been registered.");
    std::lock_guard<std::mutex> data(m_dataLock);
    // DisableEvent can leave the kill flag set when no reader was there to consume it; without
    // this reset the first GetData after a new registration would abort.
    m_killed = false;
    m_firedCount = 0;
    m_filled.clear();
    m_free.clear();
    for (size_t i = 0; i < POOL_SIZE; ++i) m_free.emplace_back(new CEventData());
    // Set last, so a failed allocation above leaves the event disabled.
    m_enabled = true;
}

void CGevEventRemote::DisableEvent() {
    std::lock_guard<std::mutex> enable(m_enableLock);
    std::lock_guard<std::mutex> data(m_dataLock);
    if (m_enabled) {
        // Set under the same lock that covers the clearing below, so a woken reader finds the flag
        // and throws before it touches the emptied queue.
        m_killed = true;
        m_wake.notify_all();
    }
    m_enabled = false;
    m_filled.clear();
    m_free.clear();
}

void CGevEventRemote::SetMaxDataSize(uint32_t size) {
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_maxDataSize = size;
}

void CGevEventRemote::PushEventData(const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> guard(m_dataLock);
    ++m_firedCount;
    if (m_free.empty()) return;  // pool exhausted or not registered: dropped, still counted
    std::unique_ptr<CEventData> record = std::move(m_free.front());
    m_free.pop_front();
    record->SetData(data, length);
    m_filled.push_back(std::move(record));
    m_wake.notify_one();
}

void CGevEventRemote::GetData(void* pBuffer, size_t* piSize, uint64_t iTimeout) {
    __CheckEnabled();
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "piSize is invalid parameter.");
    std::unique_lock<std::mutex> lock(m_dataLock);
    // The loop on the condition keeps a spurious wake-up from ending the wait early.
    const auto ready = [this] { return m_killed || !m_filled.empty(); };
    if (iTimeout == GENTL_INFINITE) {
        m_wake.wait(lock, ready);
    } else if (!m_wake.wait_for(lock, std::chrono::milliseconds(iTimeout), ready)) {
        return ZV_EXPECTED_FAILURE(GC_ERR_TIMEOUT, "Remote Event wait timeout.");
    }
    // Tested before the queue, so a kill wins over waiting events; after Kill these stay for the
    // next call. The reader that sees the flag clears it: one Kill ends one wait, although every
    // waiting reader is woken.
    if (m_killed) {
        m_killed = false;
        THROW_TL_EXCEPTION(GC_ERR_ABORT, kKilledText);
    }
    CEventData& oldest = *m_filled.front();
    if (pBuffer == nullptr) {
        *piSize = oldest.GetSize();
        return;
    }
    oldest.GetData(pBuffer, piSize);  // too small: thrown, the event stays queued
    // The pointer is moved out before pop_front destroys its slot; the record joins the back of
    // the free queue for PushEventData to refill.
    m_free.push_back(std::move(m_filled.front()));
    m_filled.pop_front();
}

void CGevEventRemote::GetInfo(EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    std::lock_guard<std::mutex> guard(m_dataLock);
    size_t value = 0;
    switch (iInfoCmd) {
        case EVENT_EVENT_TYPE:
            return Helper::SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(EVENT_REMOTE_DEVICE));
        case EVENT_NUM_IN_QUEUE: value = m_filled.size(); break;
        case EVENT_NUM_FIRED:
            return Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_UINT64, &m_firedCount,
                                          sizeof(m_firedCount));
        case EVENT_SIZE_MAX: value = m_maxDataSize; break;
        // With the initial limit of 548 bytes this gives 540, as the command header is not part of
        // the event's value.
        case EVENT_INFO_DATA_SIZE_MAX: value = m_maxDataSize - HEADER_SIZE; break;
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Invalid Event Info ID = %d.", iInfoCmd);
    }
    Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_SIZET, &value, sizeof(value));
}

uint16_t CGevEventRemote::__GetEventDataID(const uint8_t* data, size_t size) {
    if (size < EVENT_ID_MIN_SIZE) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Event Data.");
    // High byte first: 0x90 and 0x01 give 0x9001, which EVENT_DATA_ID replies as the text 9001 and
    // EVENT_DATA_NUMID as the number 36865.
    return static_cast<uint16_t>(data[10] << 8 | data[11]);
}

void CGevEventRemote::GetDataInfo(const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                                  INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize) {
    if (pInBuffer == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid pInBuffer ptr.");
    if (iInSize == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "InEventDataSize is 0.");
    const auto* data = static_cast<const uint8_t*>(pInBuffer);
    switch (iInfoCmd) {
        case EVENT_DATA_ID:
            return Helper::SetReturnParam(pOutBuffer, piOutSize, piType,
                                          FormatString("%X", __GetEventDataID(data, iInSize)));
        case EVENT_DATA_VALUE:
            // Shorter than the header: there is no event to hand out.
            if (iInSize < HEADER_SIZE) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Event Data.");
            return Helper::SetReturnParam(pOutBuffer, piOutSize, piType, INFO_DATATYPE_BUFFER, data + HEADER_SIZE,
                                          iInSize - HEADER_SIZE);
        case EVENT_DATA_NUMID:
            return Helper::SetReturnParam(pOutBuffer, piOutSize, piType,
                                          static_cast<int32_t>(__GetEventDataID(data, iInSize)));
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Invalid Event Data Info ID.");
    }
}

void CGevEventRemote::Flush() {
    __CheckEnabled();
    std::lock_guard<std::mutex> guard(m_dataLock);
    while (!m_filled.empty()) {
        m_free.push_back(std::move(m_filled.front()));
        m_filled.pop_front();
    }
}

void CGevEventRemote::Kill() {
    __CheckEnabled();
    std::lock_guard<std::mutex> guard(m_dataLock);
    // The flag stays set when nobody is waiting, so the next GetData aborts at once.
    m_killed = true;
    m_wake.notify_all();
}

}  // namespace Client
}  // namespace GenICam
