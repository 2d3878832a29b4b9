// Objects a thread can wait on. All of their states in a module change under one
// lock, so a wait on several objects sees them together and consumes atomically.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "HandleTable.h"

namespace ZvOS {

using CLOCK = std::chrono::steady_clock;

std::mutex& WaitMutex();

struct WAITER {
    std::condition_variable wake;
};

class CWaitable : public CKernelObject {
public:
    // The three below are called with WaitMutex() held.
    virtual bool _DoIsSignalled(CLOCK::time_point now) = 0;
    // Takes the signal of an auto-reset object that satisfied a wait.
    virtual void _DoConsume() {}
    // When the object becomes signalled by itself (a timer); false when never.
    virtual bool _DoNextDue(CLOCK::time_point& due) const;

    void Attach(WAITER* waiter);
    void Detach(WAITER* waiter);
    // Called with WaitMutex() held after the state changed.
    void WakeWaiters();

private:
    std::vector<WAITER*> m_waiters;
};

// The objects of one wait, resolved from their handles. Kept on the stack: a wait
// allocates nothing, as it sits on every frame's path.
class CWaitSet {
public:
    // Callers keep to MAXIMUM_WAIT_OBJECTS, as WaitForMultipleObjects checks first.
    void Add(std::shared_ptr<CWaitable> object) { m_objects[m_count++] = std::move(object); }
    const std::shared_ptr<CWaitable>* begin() const { return m_objects.data(); }
    const std::shared_ptr<CWaitable>* end() const { return m_objects.data() + m_count; }

private:
    std::array<std::shared_ptr<CWaitable>, MAXIMUM_WAIT_OBJECTS> m_objects;
    DWORD m_count = 0;
};

// WaitForMultipleObjects over objects already resolved from their handles.
DWORD WaitOnObjects(const CWaitSet& objects, bool waitAll, DWORD milliseconds);

}  // namespace ZvOS
