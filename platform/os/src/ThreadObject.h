// A thread behind a handle: created suspended if asked, signalled when it ends.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include "Waitable.h"

namespace ZvOS {

constexpr DWORD STILL_ACTIVE = 259;

class CThreadObject : public CWaitable {
public:
    CThreadObject(LPTHREAD_START_ROUTINE routine, void* parameter, bool suspended);

    // Starts the system thread and waits until it is known by its id.
    bool Start(size_t stackSize, std::shared_ptr<CThreadObject> self);
    DWORD Resume();
    pid_t SystemId() const { return m_systemId; }
    pthread_t PthreadId() const { return m_pthread; }
    DWORD ExitCode();
    int Priority();
    void RememberPriority(int priority);
    // Sets the nice level while the thread lives (its id may be reused once it ended); the errno on failure.
    int SetNice(int nice);

    bool _DoIsSignalled(CLOCK::time_point now) override;
    void _DoClose() override;

private:
    static void* __Main(void* argument);
    void __Run();

    const LPTHREAD_START_ROUTINE m_routine;
    void* const m_parameter;
    pthread_t m_pthread;
    pid_t m_systemId;
    DWORD m_suspendCount;
    bool m_finished;
    DWORD m_exitCode;
    int m_priority;
    std::condition_variable m_stateChanged;
};

}  // namespace ZvOS
