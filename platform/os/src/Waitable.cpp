/*
 * Lets a thread sleep until one or all of a set of objects are signalled. WaitForMultipleObjects
 * checks its arguments and resolves the handles; WaitOnObjects then registers one stack-based
 * WAITER with each object and loops: test, sleep, test again. Whoever changes an object's state
 * calls WakeWaiters under the same mutex, so a change cannot slip in between the test and the
 * sleep.
 */
#include "Waitable.h"

#include <algorithm>

namespace ZvOS {

std::mutex& WaitMutex() {
    static std::mutex mutex;  // nothing to destroy: usable until the very end
    return mutex;
}

bool CWaitable::_DoNextDue(CLOCK::time_point&) const {
    return false;
}

void CWaitable::Attach(WAITER* waiter) {
    m_waiters.push_back(waiter);
}

void CWaitable::Detach(WAITER* waiter) {
    auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter);
    if (it != m_waiters.end())
        m_waiters.erase(it);
}

void CWaitable::WakeWaiters() {
    for (WAITER* waiter : m_waiters)
        waiter->wake.notify_one();
}

namespace {

// The WAIT_OBJECT_0-based result when the wait is satisfied now, else WAIT_TIMEOUT.
DWORD TrySatisfy(const CWaitSet& objects, bool waitAll, CLOCK::time_point now) {
    if (waitAll) {
        // Nothing is consumed until every object has proved signalled; a failed wait-all must
        // leave the auto-reset signals for other waiters.
        for (const auto& object : objects)
            if (!object->_DoIsSignalled(now))
                return WAIT_TIMEOUT;
        for (const auto& object : objects)
            object->_DoConsume();
        return WAIT_OBJECT_0;
    }
    for (const auto& object : objects) {
        if (object->_DoIsSignalled(now)) {
            object->_DoConsume();
            // The position in the set is the result: a hit on the third object gives WAIT_OBJECT_0
            // + 2. Earlier objects win when several are signalled.
            return WAIT_OBJECT_0 + static_cast<DWORD>(&object - objects.begin());
        }
    }
    return WAIT_TIMEOUT;
}

CLOCK::time_point NextWake(const CWaitSet& objects, CLOCK::time_point deadline) {
    // An endless wait passes the maximum time point, which comes back unchanged when no object has
    // a due time.
    CLOCK::time_point wake = deadline;
    for (const auto& object : objects) {
        CLOCK::time_point due;
        if (object->_DoNextDue(due))
            wake = std::min(wake, due);
    }
    return wake;
}

bool NamesOneObjectTwice(const HANDLE* handles, DWORD count) {
    // Only the first count entries are filled and read, so count must already be within
    // MAXIMUM_WAIT_OBJECTS. Sorting puts equal handles side by side.
    std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> sorted;
    std::copy(handles, handles + count, sorted.begin());
    std::sort(sorted.begin(), sorted.begin() + count);
    return std::adjacent_find(sorted.begin(), sorted.begin() + count) != sorted.begin() + count;
}

}  // namespace

DWORD WaitOnObjects(const CWaitSet& objects, bool waitAll, DWORD milliseconds) {
    const bool endless = milliseconds == INFINITE;
    const CLOCK::time_point deadline =
        endless ? CLOCK::time_point::max() : CLOCK::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(WaitMutex());
    WAITER waiter;
    for (const auto& object : objects)
        object->Attach(&waiter);
    DWORD result;
    for (;;) {
        const CLOCK::time_point now = CLOCK::now();
        // Testing before looking at the deadline makes a timeout of 0 a single poll, and lets a
        // signal that arrives together with the deadline still count.
        result = TrySatisfy(objects, waitAll, now);
        if (result != WAIT_TIMEOUT || (!endless && now >= deadline))
            break;
        const CLOCK::time_point wake = NextWake(objects, deadline);
        if (wake == CLOCK::time_point::max())
            waiter.wake.wait(lock);
        else
            waiter.wake.wait_until(lock, wake);
    }
    // The waiter lives on this stack frame, so it must leave every list before the lock is
    // released.
    for (const auto& object : objects)
        object->Detach(&waiter);
    return result;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Windows refuses a wait-all that names one object twice.
    if (waitAll && NamesOneObjectTwice(handles, count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // The set holds shared pointers, which keep the objects alive during the wait even if a handle
    // is closed meanwhile.
    CWaitSet objects;
    for (DWORD i = 0; i < count; ++i) {
        std::shared_ptr<CWaitable> object = CHandleTable::Instance().FindAs<CWaitable>(handles[i]);
        if (!object)
            return WAIT_FAILED;
        objects.Add(std::move(object));
    }
    return WaitOnObjects(objects, waitAll != FALSE, milliseconds);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

}  // namespace ZvOS
