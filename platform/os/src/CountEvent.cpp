/*
 * Keeps a count of Set calls beside an auto-reset event, with m_lock guarding the count. The
 * result of Wait comes from the event alone, not from the count.
 */
#include "os/CountEvent.h"

namespace GenICam {
namespace Client {

CCountEvent::CCountEvent() : m_event(nullptr), m_count(0) {
    InitializeCriticalSection(&m_lock);
    m_event = ZvOS::CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

CCountEvent::~CCountEvent() {
    if (m_event)
        ZvOS::CloseHandle(m_event);
    DeleteCriticalSection(&m_lock);
}

void CCountEvent::Set() {
    if (!m_event)
        return;
    {
        CCriticalSectionGuard guard(m_lock);
        ++m_count;
    }
    ZvOS::SetEvent(m_event);
}

bool CCountEvent::Wait(uint32_t milliseconds) {
    if (!m_event)
        return false;
    {
        CCriticalSectionGuard guard(m_lock);
        if (m_count > 0)
            --m_count;
    }
    return ZvOS::WaitForSingleObject(m_event, milliseconds) == ZvOS::WAIT_OBJECT_0;
}

void CCountEvent::Clear() {
    if (!m_event)
        return;
    CCriticalSectionGuard guard(m_lock);
    // Signals do not add up: three Sets without a Wait leave a count of 3 but one signal, so the
    // first turn takes it and the other two time out after 1 ms.
    while (m_count > 0) {
        ZvOS::WaitForSingleObject(m_event, 1);
        --m_count;
    }
}

}  // namespace Client
}  // namespace GenICam
