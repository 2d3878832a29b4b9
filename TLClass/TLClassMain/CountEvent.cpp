/*
 * Pairs an auto-reset event with a counter guarded by m_Lock; without an event handle, Set and
 * Clear do nothing and Wait returns false.
 */
#include "TLClassMain/CountEvent.h"

CCountEvent::CCountEvent() : m_Event(ZvOS::CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}

CCountEvent::~CCountEvent() {
    if (m_Event) {
        ZvOS::CloseHandle(m_Event);
    }
}

void CCountEvent::Set() {
    if (!m_Event) {
        return;
    }
    {
        CCriticalSectionGuard guard(m_Lock);
        ++m_Pending;
    }
    ZvOS::SetEvent(m_Event);
}

bool CCountEvent::Wait(uint32_t milliseconds) {
    if (!m_Event) {
        return false;
    }
    {
        CCriticalSectionGuard guard(m_Lock);
        if (m_Pending > 0) {
            --m_Pending;
        }
    }
    return ZvOS::WaitForSingleObject(m_Event, milliseconds) == ZvOS::WAIT_OBJECT_0;
}

void CCountEvent::Clear() {
    if (!m_Event) {
        return;
    }
    CCriticalSectionGuard guard(m_Lock);
    while (m_Pending > 0) {
        // Several Set calls can merge into one signal, so the time limit keeps the remaining turns
        // from blocking.
        ZvOS::WaitForSingleObject(m_Event, 1);
        --m_Pending;
    }
}
