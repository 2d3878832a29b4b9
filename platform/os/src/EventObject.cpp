/*
 * Implements events as one flag, m_signalled, in a waitable object. SetEvent and ResetEvent find
 * the object by its handle and change the flag under WaitMutex(); setting it also wakes waiters.
 */
#include "EventObject.h"

namespace ZvOS {

CEventObject::CEventObject(bool manualReset, bool initialState)
    : m_manualReset(manualReset), m_signalled(initialState) {}

void CEventObject::Set() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    m_signalled = true;
    WakeWaiters();
}

void CEventObject::Reset() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    m_signalled = false;
}

bool CEventObject::_DoIsSignalled(CLOCK::time_point) {
    return m_signalled;
}

void CEventObject::_DoConsume() {
    // An auto-reset event loses its signal once consumed; a manual-reset one keeps it until Reset.
    if (!m_manualReset)
        m_signalled = false;
}

// Names are not shared between processes here; a named event is a private one.
HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, const char*) {
    return CHandleTable::Instance().Add(std::make_shared<CEventObject>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) {
    // The shared_ptr keeps the event alive through the call even if its handle is closed
    // meanwhile.
    std::shared_ptr<CEventObject> object = CHandleTable::Instance().FindAs<CEventObject>(event);
    if (!object)
        return FALSE;
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    std::shared_ptr<CEventObject> object = CHandleTable::Instance().FindAs<CEventObject>(event);
    if (!object)
        return FALSE;
    object->Reset();
    return TRUE;
}

}  // namespace ZvOS
