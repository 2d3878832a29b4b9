/*
 * Runs the life of one registered event for the derived watchers. They register, clear the old
 * stop, create the thread where they need one, then release the registration guard and set
 * m_Started; _StopWatching undoes this in reverse and does nothing unless m_Started is set.
 */
#include "TLClassEvent/EventWatcher.h"

#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"

namespace {

const uint32_t kFailureBackoffMs = 500;

}  // namespace

CEventWatcher::CGCRegisterEventAgency::CGCRegisterEventAgency(const CGenTLLib& lib, EVENTSRC_HANDLE source,
                                                               EVENT_TYPE type, EVENT_HANDLE& event)
    : m_Lib(lib), m_Source(source), m_Type(type) {
    // A throw here leaves the object unconstructed, so its destructor never unregisters an event
    // that was not registered.
    ZV_THROW_IF_FAILED(m_Lib.GCRegisterEvent(source, type, &event), m_Lib,
                       "CEventWatcher::CGCRegisterEventAgency::CGCRegisterEventAgency");
}

CEventWatcher::CGCRegisterEventAgency::~CGCRegisterEventAgency() {
    if (m_Armed) {
        ZV_LOG_IF_FAILED(m_Lib.GCUnregisterEvent(m_Source, m_Type), m_Lib,
                         "CEventWatcher::CGCRegisterEventAgency::~CGCRegisterEventAgency");
    }
}

std::unique_ptr<CEventWatcher::CGCRegisterEventAgency> CEventWatcher::_Register(EVENTSRC_HANDLE source) {
    return std::make_unique<CGCRegisterEventAgency>(*m_Lib, source, m_Type, m_Event);
}

void CEventWatcher::_ResetStop() {
    m_StopRequested = false;
    m_Stop.Clear();
}

bool CEventWatcher::_CreateThread() {
    return m_Thread.Create(this, &CEventWatcher::__ThreadEntry, ZvOS::THREAD_PRIORITY_TIME_CRITICAL, 0);
}

bool CEventWatcher::_StopWatching(EVENTSRC_HANDLE source, const char* method) {
    if (!m_Started) {
        return false;
    }
    // The flag is set before the signal and the kill, so a thread woken by either already sees the
    // stop.
    m_StopRequested = true;
    m_Stop.Set();
    ZV_LOG_IF_FAILED(m_Lib->EventKill(m_Event), *m_Lib, method);
    m_Thread.Join();
    // Only after the join, when the thread can no longer be waiting on m_Event.
    ZV_LOG_IF_FAILED(m_Lib->GCUnregisterEvent(source, m_Type), *m_Lib, method);
    m_Event = nullptr;
    m_Started = false;
    return true;
}

void CEventWatcher::_PauseAfterFailure() { m_Stop.Wait(kFailureBackoffMs); }

DWORD CEventWatcher::__ThreadEntry(void* self) {
    static_cast<CEventWatcher*>(self)->_DoRunThread();
    return 0;
}
