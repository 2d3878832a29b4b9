// Objects a thread can wait on. All of their states in a module change under one
// lock, so a wait on several objects sees them together and consumes atomically.
#pragma once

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

// WaitForMultipleObjects over objects already resolved from their handles.
DWORD WaitOnObjects(const std::vector<std::shared_ptr<CWaitable>>& objects, bool waitAll, DWORD milliseconds);

}  // namespace ZvOS
