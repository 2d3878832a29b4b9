/*
 * Implements the timer calls on an object that has no thread of its own: Start only records a due
 * time, and the signal is worked out when a wait asks for it. A wait calls _DoIsSignalled, which
 * brings the state up to the given moment, then _DoConsume if it succeeded, and uses _DoNextDue to
 * know how long to sleep. Start and Cancel take WaitMutex() themselves, while the three _Do
 * methods rely on the wait holding it.
 */
#include "TimerObject.h"

#include "Clock.h"

namespace ZvOS {

CTimerObject::CTimerObject(bool manualReset)
    : m_manualReset(manualReset), m_signalled(false), m_active(false), m_period(0) {}

void CTimerObject::Start(CLOCK::time_point due, std::chrono::milliseconds period) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    m_signalled = false;
    m_active = true;
    m_due = due;
    m_period = period;
    WakeWaiters();  // so that waiters take the new due time into account
}

// Only the arming ends here; a signal already set stays until a wait consumes it or Start clears
// it.
void CTimerObject::Cancel() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    m_active = false;
}

// A period missed while nobody looked signals once, as the state is only a flag.
void CTimerObject::__Advance(CLOCK::time_point now) {
    if (!m_active || now < m_due)
        return;
    m_signalled = true;
    // A period of 0 means one shot: the timer disarms itself, but the flag stays set for the next
    // wait.
    if (m_period.count() <= 0) {
        m_active = false;
        return;
    }
    // With a due time of 100 ms, a period of 10 ms and now at 125 ms, missed is 2 and the due time
    // moves by 30 to 130, the first one after now.
    const auto missed = (now - m_due) / m_period;
    m_due += m_period * (missed + 1);
}

bool CTimerObject::_DoIsSignalled(CLOCK::time_point now) {
    __Advance(now);
    return m_signalled;
}

void CTimerObject::_DoConsume() {
    if (!m_manualReset)
        m_signalled = false;
}

bool CTimerObject::_DoNextDue(CLOCK::time_point& due) const {
    if (!m_active)
        return false;
    due = m_due;
    return true;
}

HANDLE CreateWaitableTimer(void*, BOOL manualReset, const char*) {
    return CHandleTable::Instance().Add(std::make_shared<CTimerObject>(manualReset != FALSE));
}

BOOL SetWaitableTimer(HANDLE timer, int64_t dueTime100ns, int32_t periodMs) {
    std::shared_ptr<CTimerObject> object = CHandleTable::Instance().FindAs<CTimerObject>(timer);
    if (!object)
        return FALSE;
    if (periodMs < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    object->Start(DueTimeToSteady(dueTime100ns), std::chrono::milliseconds(periodMs));
    return TRUE;
}

BOOL CancelWaitableTimer(HANDLE timer) {
    std::shared_ptr<CTimerObject> object = CHandleTable::Instance().FindAs<CTimerObject>(timer);
    if (!object)
        return FALSE;
    object->Cancel();
    return TRUE;
}

}  // namespace ZvOS
