/*
 * Hands camera event packets from the thread calling PushEvent to the callers of GetData, through
 * a fixed pool of records. A record moves from the free list to the filled queue when a packet
 * arrives, and back when it is read or flushed. m_stateLock guards the enabled state, m_filledLock
 * and m_freeLock the two lists; code holding several takes them in that order, or it could
 * deadlock. GetData gives up the state lock before it waits, so that DisableEvent can get in and
 * wake it. EnableEvent comes first: while disabled, the other public calls do nothing or fail.
 */
#include "DeviceEventRemote.h"

#include <chrono>

#include "Errors/TLException.h"
#include "Module/Helper.h"
#include "U3V/Control/EventPacket.h"

namespace GenICam {
namespace Client {

namespace {

constexpr uint64_t kWaitForever = 0xFFFFFFFFFFFFFFFFull;
// Longer time-outs would overflow the clock; they wait without limit (a century and more).
constexpr uint64_t kLongestTimedWaitMs = 100ull * 366 * 24 * 3600 * 1000;

constexpr size_t kLengthOffset = 8;
// Two reserved bytes follow the 12-byte header, so the 16-bit event id starts at 14.
constexpr size_t kEventIdOffset = 14;

const char kDisabledText[] = "Event handle invalid.";
// This and the unregistration text go with the same code, GC_ERR_ABORT; only the text tells a
// caller what ended its wait.
const char kKilledText[] = "The current wait operation has been terminated through a call to EventKill.";
const char kUnregisteredText[] =
    "The current wait operation has been terminated through a call to GCUnregisterEvent.";
const char kTimeoutText[] = "Remote Event wait timeout.";

// Independent of host byte order and alignment: the bytes 0x01, 0x90 give 0x9001.
uint16_t ReadLittleEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

CDeviceEventRemote::CGetDataCall::CGetDataCall(CDeviceEventRemote& owner) : m_owner(owner) {
    ++m_owner.m_activeGetData;
}

CDeviceEventRemote::CGetDataCall::~CGetDataCall() {
    // The destructor waits on the same condition variable as the readers, so notify_one could wake
    // the wrong thread.
    if (--m_owner.m_activeGetData == 0) m_owner.m_filledCondition.notify_all();
}

CDeviceEventRemote::CDeviceEventRemote(uint32_t maxEventTransferLength) : m_maxEventSize(maxEventTransferLength) {}

CDeviceEventRemote::~CDeviceEventRemote() {
    try {
        DisableEvent(false);
    } catch (...) {
        // Destruction goes on.
    }
    // Woken callers still use the locks and lists, so the members must outlive them. A caller
    // counts itself before it first gives up m_filledLock, so none that passed the enabled check
    // is missed here.
    std::unique_lock<std::mutex> filled(m_filledLock);
    m_filledCondition.wait(filled, [this] { return m_activeGetData == 0; });
}

void CDeviceEventRemote::PushEvent(const uint8_t* data, size_t length) {
    std::shared_lock<std::shared_mutex> state(m_stateLock);
    if (!m_enabled) return;
    // Counted before the pool is checked: 130 packets with no reader give a count of 130 and a
    // queue of 128, the newest two being dropped.
    ++m_firedCount;
    std::lock_guard<std::mutex> filled(m_filledLock);
    std::lock_guard<std::mutex> free(m_freeLock);
    if (m_freeList.empty()) return;
    // Filled while still in the free list, so a failed allocation does not lose the record from
    // the pool.
    m_freeList.front()->SetData(data, length);
    m_filledQueue.push_back(std::move(m_freeList.front()));
    m_freeList.pop_front();
    m_filledCondition.notify_one();
}

void CDeviceEventRemote::GetData(void* pBuffer, size_t* piSize, uint64_t iTimeout) {
    std::shared_lock<std::shared_mutex> state(m_stateLock);
    if (!m_enabled) THROW_TL_EXCEPTION(GC_ERR_INVALID_HANDLE, kDisabledText);
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "piSize is invalid parameter.");
    // Both taken before the state lock goes, so an unregistration cannot slip in unseen.
    const uint64_t registration = m_registration;
    std::unique_lock<std::mutex> filled(m_filledLock);
    // Held through the wait, this shared lock would keep DisableEvent from ever ending it.
    state.unlock();
    // Declared after the filled lock and so destroyed before it: the count also falls under
    // m_filledLock on every way out, exceptions included.
    CGetDataCall call(*this);

    // Takes up a kill raised while nobody waited, even if a packet is queued. The exchange clears
    // the flag, so one kill ends one call.
    if (m_killRequested.exchange(false)) THROW_TL_EXCEPTION(GC_ERR_ABORT, kKilledText);
    if (!__WaitForPacket(filled, iTimeout, registration)) return ZV_EXPECTED_FAILURE(GC_ERR_TIMEOUT, kTimeoutText);
    // Must precede any use of the queue, which DisableEvent has emptied; it also leaves a kill
    // meant for a newer registration untouched.
    if (m_registration != registration) THROW_TL_EXCEPTION(GC_ERR_ABORT, kUnregisteredText);
    if (m_killRequested.exchange(false)) THROW_TL_EXCEPTION(GC_ERR_ABORT, kKilledText);

    const CEventData& oldest = *m_filledQueue.front();
    if (pBuffer == nullptr) {
        *piSize = oldest.GetSize();
        return;
    }
    // Throws if the caller's buffer is too small; the record is then not recycled and the packet
    // can be read again.
    oldest.GetData(pBuffer, piSize);
    __RecycleOldest();
}

bool CDeviceEventRemote::__WaitForPacket(std::unique_lock<std::mutex>& filledLock, uint64_t iTimeout,
                                         uint64_t registration) {
    auto woken = [&] { return m_registration != registration || m_killRequested || !m_filledQueue.empty(); };
    // The limit is about 3.16e12 ms, or 3.16e18 ns, which a signed 64-bit nanosecond count (up to
    // 9.22e18) still holds.
    if (iTimeout == kWaitForever || iTimeout > kLongestTimedWaitMs) {
        m_filledCondition.wait(filledLock, woken);
        return true;
    }
    // The deadline is fixed once, so a wake-up whose packet another reader took neither restarts
    // nor shortens the wait. A time-out of 0 just tests the condition.
    return m_filledCondition.wait_for(filledLock, std::chrono::milliseconds(iTimeout), woken);
}

// The caller holds m_filledLock and has made sure that the queue is not empty.
void CDeviceEventRemote::__RecycleOldest() {
    std::lock_guard<std::mutex> free(m_freeLock);
    m_freeList.push_back(std::move(m_filledQueue.front()));
    m_filledQueue.pop_front();
}

void CDeviceEventRemote::GetInfo(EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    std::shared_lock<std::shared_mutex> state(m_stateLock);
    if (!m_enabled) THROW_TL_EXCEPTION(GC_ERR_INVALID_HANDLE, kDisabledText);
    auto replySize = [&](size_t value) {
        Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_SIZET, &value, sizeof(value));
    };
    switch (iInfoCmd) {
        case EVENT_EVENT_TYPE:
            Helper::SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(EVENT_REMOTE_DEVICE));
            return;
        case EVENT_NUM_IN_QUEUE: {
            std::unique_lock<std::mutex> filled(m_filledLock);
            const size_t queued = m_filledQueue.size();
            filled.unlock();
            replySize(queued);
            return;
        }
        case EVENT_NUM_FIRED: {
            const uint64_t fired = m_firedCount;
            Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_UINT64, &fired, sizeof(fired));
            return;
        }
        case EVENT_SIZE_MAX:
            replySize(static_cast<size_t>(m_maxEventSize));
            return;
        case EVENT_INFO_DATA_SIZE_MAX:
            // With a maximum of 1024 bytes, 1012 remain after the header.
            replySize(static_cast<size_t>(m_maxEventSize - HEADER_SIZE));
            return;
        default:
            THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Invalid Event Info ID = %d.", iInfoCmd);
    }
}

void CDeviceEventRemote::GetDataInfo(const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                                     INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize) {
    std::shared_lock<std::shared_mutex> state(m_stateLock);
    if (!m_enabled) THROW_TL_EXCEPTION(GC_ERR_INVALID_HANDLE, kDisabledText);
    if (pInBuffer == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid pInBuffer ptr.");
    if (iInSize == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "InEventDataSize is 0.");
    // The reads below rely on this check of the header and length.
    if (!IsValidEventPacket(pInBuffer, iInSize)) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid event buffer.");
    const uint8_t* packet = static_cast<const uint8_t*>(pInBuffer);
    switch (iInfoCmd) {
        case EVENT_DATA_ID:
            Helper::SetReturnParam(pOutBuffer, piOutSize, piType, FormatString("%X", __GetEventDataID(packet, iInSize)));
            return;
        case EVENT_DATA_VALUE:
            // The value is everything after the header, with reserved bytes, id and time stamp: 16
            // bytes of a 28-byte packet.
            Helper::SetReturnParam(pOutBuffer, piOutSize, piType, INFO_DATATYPE_BUFFER, packet + HEADER_SIZE,
                                   ReadLittleEndian16(packet + kLengthOffset));
            return;
        case EVENT_DATA_NUMID: {
            const uint64_t id = __GetEventDataID(packet, iInSize);
            Helper::SetReturnParam(pOutBuffer, piOutSize, piType, INFO_DATATYPE_UINT64, &id, sizeof(id));
            return;
        }
        default:
            THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Invalid Event Data Info ID.");
    }
}

uint16_t CDeviceEventRemote::__GetEventDataID(const uint8_t* packet, size_t iInSize) {
    // A packet can pass the packet check and still be too short here, for instance one of 20
    // bytes.
    if (iInSize < EVENT_ID_MIN_SIZE) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Event Data.");
    return ReadLittleEndian16(packet + kEventIdOffset);
}

void CDeviceEventRemote::Flush() {
    std::shared_lock<std::shared_mutex> state(m_stateLock);
    if (!m_enabled) THROW_TL_EXCEPTION(GC_ERR_INVALID_HANDLE, kDisabledText);
    std::lock_guard<std::mutex> filled(m_filledLock);
    std::lock_guard<std::mutex> free(m_freeLock);
    while (!m_filledQueue.empty()) {
        m_freeList.push_back(std::move(m_filledQueue.front()));
        m_filledQueue.pop_front();
    }
}

void CDeviceEventRemote::Kill() {
    std::shared_lock<std::shared_mutex> state(m_stateLock);
    if (!m_enabled) THROW_TL_EXCEPTION(GC_ERR_INVALID_HANDLE, kDisabledText);
    std::lock_guard<std::mutex> filled(m_filledLock);
    // Stays set until a GetData call takes it or EnableEvent clears it; several kills before that
    // count as one.
    m_killRequested = true;
    m_filledCondition.notify_one();
}

void CDeviceEventRemote::EnableEvent() {
    std::unique_lock<std::shared_mutex> state(m_stateLock);
    if (m_enabled) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Event has been registered.");
    {
        std::lock_guard<std::mutex> filled(m_filledLock);
        m_killRequested = false;
    }
    m_firedCount = 0;
    // Built aside, so that a failed allocation leaves the event disabled and its free list
    // unchanged.
    RECORD_LIST records;
    for (size_t i = 0; i < POOL_SIZE; ++i) records.push_back(std::make_unique<CEventData>());
    {
        std::lock_guard<std::mutex> free(m_freeLock);
        m_freeList = std::move(records);
    }
    m_enabled = true;
}

void CDeviceEventRemote::DisableEvent(bool bReport) {
    std::unique_lock<std::shared_mutex> state(m_stateLock);
    if (!m_enabled) {
        if (bReport) THROW_TL_EXCEPTION(GC_ERR_NOT_INITIALIZED, "The event has not previously been registered");
        return;
    }
    m_enabled = false;
    ++m_registration;
    {
        // A waiter that tested the old registration number is asleep by the time this lock is
        // obtained, so the notification below reaches it.
        std::lock_guard<std::mutex> filled(m_filledLock);
        std::lock_guard<std::mutex> free(m_freeLock);
        m_freeList.clear();
        m_filledQueue.clear();
    }
    state.unlock();
    m_filledCondition.notify_all();
}

}  // namespace Client
}  // namespace GenICam
