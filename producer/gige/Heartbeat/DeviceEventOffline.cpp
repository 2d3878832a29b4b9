/*
 * Delivers the loss of a camera to a consumer as a one-time event. Notify latches the loss under
 * the data lock and wakes the waiters; GetData sleeps on the same condition and consumes the
 * latch. Registration has a lock of its own, taken before the data lock where both are held, and
 * GetData, Flush and Kill fail until EnableEvent has run. Kill and DisableEvent end a wait through
 * the same flag.
 */
#include "DeviceEventOffline.h"

#include <chrono>

#include "Errors/TLException.h"
#include "Module/Helper.h"

namespace GenICam {
namespace Client {

namespace {

constexpr const char* kKilledText = "The current wait operation has been terminated through a call to EventKill.";

}  // namespace

CDeviceEventOffline::~CDeviceEventOffline() { DisableEvent(); }

void CDeviceEventOffline::__CheckEnabled() const {
    std::lock_guard<std::mutex> guard(m_registrationLock);
    if (!m_enabled) THROW_TL_EXCEPTION(GC_ERR_INVALID_HANDLE, "Event handle invalid.");
}

void CDeviceEventOffline::GetData(void* /*pBuffer*/, size_t* piSize, uint64_t iTimeout) {
    __CheckEnabled();
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "piSize is invalid parameter.");
    std::unique_lock<std::mutex> lock(m_dataLock);
    *piSize = 0;
    // The loop on the condition keeps a spurious wake-up from reading as a loss.
    const auto ready = [this] { return m_killed || m_signalled; };
    if (iTimeout == GENTL_INFINITE) {
        m_wake.wait(lock, ready);
    } else if (!m_wake.wait_for(lock, std::chrono::milliseconds(iTimeout), ready)) {
        THROW_TL_EXCEPTION(GC_ERR_TIMEOUT, "Offline Event wait timeout.");
    }
    // The kill is tested before the loss and cleared here, so one kill ends one wait, and a loss
    // pending at that moment stays for the next GetData. A kill with nobody waiting ends the next
    // wait at once.
    if (m_killed) {
        m_killed = false;
        THROW_TL_EXCEPTION(GC_ERR_ABORT, kKilledText);
    }
    m_signalled = false;
}

void CDeviceEventOffline::GetInfo(EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    std::lock_guard<std::mutex> guard(m_dataLock);
    size_t count = 0;
    switch (iInfoCmd) {
        case EVENT_EVENT_TYPE:
            return Helper::SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(EVENT_DEVICE_OFFLINE));
        case EVENT_NUM_IN_QUEUE: count = m_signalled ? 1 : 0; break;
        case EVENT_NUM_FIRED:
            return Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_UINT64, &m_firedCount,
                                          sizeof(m_firedCount));
        case EVENT_SIZE_MAX:
        case EVENT_INFO_DATA_SIZE_MAX: break;
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Invalid Event Info ID = %d.", iInfoCmd);
    }
    Helper::SetReturnParam(pBuffer, piSize, piType, INFO_DATATYPE_SIZET, &count, sizeof(count));
}

void CDeviceEventOffline::GetDataInfo(const void*, size_t, EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE*, void*,
                                      size_t*) {
    switch (iInfoCmd) {
        case EVENT_DATA_ID:
        case EVENT_DATA_VALUE:
        case EVENT_DATA_NUMID: THROW_TL_EXCEPTION(GC_ERR_NOT_AVAILABLE, "Event Data Info is not available.");
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Invalid Event Data Info ID.");
    }
}

void CDeviceEventOffline::Flush() { __CheckEnabled(); }

void CDeviceEventOffline::Kill() {
    __CheckEnabled();
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_killed = true;
    }
    m_wake.notify_all();
}

void CDeviceEventOffline::EnableEvent() {
    std::lock_guard<std::mutex> registration(m_registrationLock);
    if (m_enabled) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Event has been registered.");
    std::lock_guard<std::mutex> data(m_dataLock);
    // An old kill must not abort the first wait of a new registration. m_signalled and m_notified
    // are left alone, because a loss latched earlier has to survive this call.
    m_killed = false;
    m_firedCount = 0;
    m_enabled = true;
}

void CDeviceEventOffline::DisableEvent() {
    std::lock_guard<std::mutex> registration(m_registrationLock);
    if (!m_enabled) return;
    {
        std::lock_guard<std::mutex> data(m_dataLock);
        // This also ends a GetData that has passed its enabled check but is not asleep yet: its
        // wait finds the flag set and aborts.
        m_killed = true;
    }
    m_wake.notify_all();
    m_enabled = false;
}

void CDeviceEventOffline::Notify() {
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        // m_notified is not reset by a new registration either, so a second report neither signals
        // nor counts: two calls raise m_firedCount by 1.
        if (m_notified) return;
        m_notified = true;
        m_signalled = true;
        ++m_firedCount;
    }
    m_wake.notify_all();
}

}  // namespace Client
}  // namespace GenICam
