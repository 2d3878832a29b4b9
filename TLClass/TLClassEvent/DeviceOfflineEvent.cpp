/*
 * Turns a device loss into one round of callbacks. Starting registers the event and runs a thread
 * that blocks until a wait succeeds, is killed or finds a stop requested; success leads to
 * __Deliver, which ReportOffline shares. The thread ends after one loss while m_Started stays set,
 * so watching again takes a stop and then a start.
 */
#include "TLClassEvent/DeviceOfflineEvent.h"

#include <algorithm>
#include <exception>

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/ZvException.h"

CDeviceOfflineEvent::~CDeviceOfflineEvent() {
    // Joins the thread first, since it may still be calling the clones deleted next.
    StopGetDeviceOfflineEventThread();
    UnregisterAllCallbacks();
}

void CDeviceOfflineEvent::StartGetDeviceOfflineEventThread(PORT_HANDLE port) {
    if (m_Started) {
        return;
    }
    m_Port = port;
    std::unique_ptr<CGCRegisterEventAgency> registration;
    try {
        registration = _Register(port);
    } catch (const CNotImplementedError&) {
        ZV_LOG_IF_FAILED(GC_ERR_NOT_IMPLEMENTED, *m_Lib, "CDeviceOfflineEvent::StartGetDeviceOfflineEventThread");
        return;
    }
    // Must precede the thread: a stop flag left set by an earlier run would end it at its first
    // unsuccessful wait.
    _ResetStop();
    if (!_CreateThread()) {
        throw CUnexpectedError("Failed to start __OnThreadGetDeviceOfflineEvent", __FILE__, __LINE__,
                               "CDeviceOfflineEvent::StartGetDeviceOfflineEventThread");
    }
    // Disarmed only now, so that the throw above still unregisters the event.
    registration->Release();
    m_Started = true;
}

void CDeviceOfflineEvent::StopGetDeviceOfflineEventThread() {
    _StopWatching(m_Port, "CDeviceOfflineEvent::StopGetDeviceOfflineEventThread");
}

// Reports a loss once; waits again after time-outs and, paced, after other failures.
void CDeviceOfflineEvent::__OnThreadGetDeviceOfflineEvent() {
    try {
        for (;;) {
            size_t size = 0;
            const GC_ERROR result = m_Lib->EventGetData(m_Event, nullptr, &size, GENTL_INFINITE);
            if (result == GC_ERR_SUCCESS) {
                __Deliver();
                return;
            }
            if (!__HandleWaitResult(result)) {
                return;
            }
        }
    } catch (const std::exception& error) {
        CLogger::GetInstance().Write(error.what());
    } catch (...) {
        CLogger::GetInstance().Write("Unknown exception in CDeviceOfflineEvent::__OnThreadGetDeviceOfflineEvent");
    }
}

bool CDeviceOfflineEvent::__HandleWaitResult(GC_ERROR result) {
    // An abort ends the thread even without a stop; the flag ends it when a killed wait returns
    // some other error.
    if (result == GC_ERR_ABORT || _IsStopRequested()) {
        return false;
    }
    if (result == GC_ERR_TIMEOUT) {
        return true;
    }
    ZV_LOG_IF_FAILED(result, *m_Lib, "CDeviceOfflineEvent::__OnThreadGetDeviceOfflineEvent");
    _PauseAfterFailure();
    return !_IsStopRequested();
}

// Once, whoever found the loss first.
void CDeviceOfflineEvent::__Deliver() {
    {
        CCriticalSectionGuard guard(m_OfflineLock);
        if (m_Offline) {
            return;
        }
        m_Offline = true;
    }
    // m_OfflineLock is already free here, so a callback can call IsOffline without meeting a held
    // lock.
    CCriticalSectionGuard guard(m_CallbackLock);
    for (IDeviceOfflineCallback* callback : m_Callbacks) {
        callback->OnDeviceOffline();
    }
}

IDeviceOfflineCallback* CDeviceOfflineEvent::RegisterCallback(IDeviceOfflineCallback& callback) {
    CCriticalSectionGuard guard(m_CallbackLock);
    for (IDeviceOfflineCallback* registered : m_Callbacks) {
        // Registering an equal callback twice yields the same clone, so a single
        // UnregisterCallback removes it for both.
        if (registered->IsEqual(callback)) {
            return registered;
        }
    }
    std::unique_ptr<IEventCallback> clone(callback.Clone());
    IDeviceOfflineCallback* typed = dynamic_cast<IDeviceOfflineCallback*>(clone.get());
    if (!typed) {
        throw CInvalidParameterError("Invalid callback", __FILE__, __LINE__, "CDeviceOfflineEvent::RegisterCallback");
    }
    m_Callbacks.push_back(typed);
    // Given up only after push_back, so a throw while the vector grows still frees the clone.
    clone.release();
    return typed;
}

void CDeviceOfflineEvent::UnregisterCallback(IDeviceOfflineCallback* registered) {
    CCriticalSectionGuard guard(m_CallbackLock);
    // Looks for the pointer RegisterCallback returned, not for an equal callback; one that is not
    // in the list is neither erased nor deleted.
    const auto found = std::find(m_Callbacks.begin(), m_Callbacks.end(), registered);
    if (found == m_Callbacks.end()) {
        return;
    }
    m_Callbacks.erase(std::remove(m_Callbacks.begin(), m_Callbacks.end(), registered), m_Callbacks.end());
    delete registered;
}

void CDeviceOfflineEvent::UnregisterAllCallbacks() {
    CCriticalSectionGuard guard(m_CallbackLock);
    while (!m_Callbacks.empty()) {
        IDeviceOfflineCallback* last = m_Callbacks.back();
        m_Callbacks.pop_back();
        delete last;
    }
}

bool CDeviceOfflineEvent::IsOffline() const {
    CCriticalSectionGuard guard(m_OfflineLock);
    return m_Offline;
}

void CDeviceOfflineEvent::ResetOffline() {
    CCriticalSectionGuard guard(m_OfflineLock);
    // Lets the next loss be delivered again, but does not restart a thread that has already ended.
    m_Offline = false;
}
