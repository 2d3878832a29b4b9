/*
 * Provides Win32-style threads on top of pthreads. CreateThread builds a CThreadObject, starts it,
 * waits until the new thread has published its kernel id and then registers it in the handle
 * table; the other calls find the object again through its handle. The suspend count, finished
 * flag, exit code and remembered priority are guarded by WaitMutex(). The running thread holds its
 * own reference to the object, so closing the handle early does not destroy it under the thread.
 */
#include "ThreadObject.h"

#include <cerrno>
#include <climits>
#include <sys/resource.h>
#include <unistd.h>

namespace ZvOS {

CThreadObject::CThreadObject(LPTHREAD_START_ROUTINE routine, void* parameter, bool suspended)
    : m_routine(routine),
      m_parameter(parameter),
      m_pthread(),
      m_systemId(0),
      m_suspendCount(suspended ? 1 : 0),
      m_finished(false),
      m_exitCode(STILL_ACTIVE),
      m_priority(THREAD_PRIORITY_NORMAL) {}

bool CThreadObject::Start(size_t stackSize, std::shared_ptr<CThreadObject> self) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Zero keeps the system's default stack size; a smaller request than pthreads accept is raised
    // to the minimum.
    if (stackSize > 0)
        pthread_attr_setstacksize(&attributes, std::max<size_t>(stackSize, PTHREAD_STACK_MIN));
    // The new thread's reference travels in a heap cell. __Main frees the cell once the thread
    // exists; if creation fails, it is freed here.
    auto* owner = new std::shared_ptr<CThreadObject>(std::move(self));
    const int error = pthread_create(&m_pthread, &attributes, &CThreadObject::__Main, owner);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete owner;
        return false;
    }
    std::unique_lock<std::mutex> lock(WaitMutex());
    // Waits for the kernel id, so that SystemId() and SetNice have a real one as soon as Start
    // returns.
    m_stateChanged.wait(lock, [this] { return m_systemId != 0; });
    return true;
}

void* CThreadObject::__Main(void* argument) {
    std::shared_ptr<CThreadObject> self = std::move(*static_cast<std::shared_ptr<CThreadObject>*>(argument));
    delete static_cast<std::shared_ptr<CThreadObject>*>(argument);
    self->__Run();
    return nullptr;
}

void CThreadObject::__Run() {
    {
        std::unique_lock<std::mutex> lock(WaitMutex());
        // The id is published before the wait for Resume. The other way round, Start would wait
        // forever on a thread created suspended.
        m_systemId = gettid();
        m_stateChanged.notify_all();
        m_stateChanged.wait(lock, [this] { return m_suspendCount == 0; });
    }
    // The routine runs without the mutex, or every other call that needs it would block until the
    // routine ended.
    const DWORD exitCode = m_routine(m_parameter);
    std::lock_guard<std::mutex> lock(WaitMutex());
    // The exit code is set under the same lock as the finished flag, so a woken waiter finds both
    // in place.
    m_exitCode = exitCode;
    m_finished = true;
    WakeWaiters();
}

DWORD CThreadObject::Resume() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    // Returns the count from before the call: 1 when this call releases the thread, 0 when it was
    // already running, in which case nothing changes.
    const DWORD previous = m_suspendCount;
    if (m_suspendCount > 0 && --m_suspendCount == 0)
        m_stateChanged.notify_all();
    return previous;
}

DWORD CThreadObject::ExitCode() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    return m_exitCode;
}

int CThreadObject::Priority() {
    std::lock_guard<std::mutex> lock(WaitMutex());
    return m_priority;
}

void CThreadObject::RememberPriority(int priority) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    m_priority = priority;
}

int CThreadObject::SetNice(int nice) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    // __Run needs this mutex to mark the thread finished, so while it is held with the flag clear,
    // the thread still exists and its id cannot have passed to another.
    if (m_finished)
        return ESRCH;
    // On Linux a nice value belongs to a single thread, so PRIO_PROCESS with a thread id affects
    // just that one.
    return setpriority(PRIO_PROCESS, static_cast<id_t>(m_systemId), nice) == 0 ? 0 : errno;
}

bool CThreadObject::_DoIsSignalled(CLOCK::time_point) {
    return m_finished;
}

// A finished thread is joined so that nothing of it outlives its handle (a module
// may be unloaded right after); a running one is left to end on its own.
void CThreadObject::_DoClose() {
    bool finished;
    {
        // The lock covers only the reading of the flag, so the join below does not hold up others
        // that need the mutex.
        std::lock_guard<std::mutex> lock(WaitMutex());
        finished = m_finished;
    }
    if (finished)
        pthread_join(m_pthread, nullptr);
    else
        pthread_detach(m_pthread);
}

namespace {

// Nice values for the Win32 relative thread priorities.
bool NiceOfPriority(int priority, int& nice) {
    // Only the listed values are accepted, and a higher priority means a lower nice value.
    switch (priority) {
    case -15: nice = 19; return true;   // idle
    case -2: nice = 10; return true;    // lowest
    case -1: nice = 5; return true;     // below normal
    case 0: nice = 0; return true;      // normal
    case 1: nice = -5; return true;     // above normal
    case 2: nice = -10; return true;    // highest
    case 15: nice = -20; return true;   // time critical
    default: return false;
    }
}

}  // namespace

HANDLE CreateThread(void*, size_t stackSize, LPTHREAD_START_ROUTINE routine, void* parameter, DWORD creationFlags,
                    DWORD* threadId) {
    if (!routine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread = std::make_shared<CThreadObject>(routine, parameter, (creationFlags & CREATE_SUSPENDED) != 0);
    if (!thread->Start(stackSize, thread)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Without CREATE_SUSPENDED the routine may already be running, or even be over, before the id
    // and the handle reach the caller.
    if (threadId)
        *threadId = static_cast<DWORD>(thread->SystemId());
    return CHandleTable::Instance().Add(thread);
}

DWORD ResumeThread(HANDLE thread) {
    std::shared_ptr<CThreadObject> object = CHandleTable::Instance().FindAs<CThreadObject>(thread);
    return object ? object->Resume() : static_cast<DWORD>(-1);
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    std::shared_ptr<CThreadObject> object = CHandleTable::Instance().FindAs<CThreadObject>(thread);
    if (!object)
        return FALSE;
    int nice = 0;
    if (!NiceOfPriority(priority, nice)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Stored whatever SetNice then returns, so GetThreadPriority reports the priority asked for,
    // not the one in force.
    object->RememberPriority(priority);
    // Raising needs privilege; a refusal leaves the thread as it was.
    object->SetNice(nice);
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    std::shared_ptr<CThreadObject> object = CHandleTable::Instance().FindAs<CThreadObject>(thread);
    return object ? object->Priority() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL SetThreadAbsolutePriority(HANDLE thread, int priority) {
    std::shared_ptr<CThreadObject> object = CHandleTable::Instance().FindAs<CThreadObject>(thread);
    if (!object)
        return FALSE;
    // Takes the range 1 to 31 and, unlike SetThreadPriority, reports a refusal by the system. The
    // priority that GetThreadPriority returns is not changed here.
    if (priority < 1 || priority > 31) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int error;
    if (priority >= 16) {
        sched_param parameter{};
        // The upper half maps to real-time levels from 1 up: 16 gives 1 and 31 gives 16, capped at
        // what the system allows.
        parameter.sched_priority = std::min(priority - 15, sched_get_priority_max(SCHED_FIFO));
        error = pthread_setschedparam(object->PthreadId(), SCHED_FIFO, &parameter);
    } else {
        // SCHED_OTHER demands a priority of zero. The policy is switched first because nice values
        // have no effect under SCHED_FIFO; then 15 gives nice -7 and 1 gives nice 7.
        sched_param parameter{};
        error = pthread_setschedparam(object->PthreadId(), SCHED_OTHER, &parameter);
        // Priority 8 is the normal one; each step is one nice level.
        if (error == 0)
            error = object->SetNice(8 - priority);
    }
    if (error != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    // While the thread runs the code is STILL_ACTIVE, so a routine that returns that same value
    // looks unfinished here; waiting on the handle tells the two apart.
    std::shared_ptr<CThreadObject> object = CHandleTable::Instance().FindAs<CThreadObject>(thread);
    if (!object)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = object->ExitCode();
    return TRUE;
}

DWORD GetCurrentThreadId() {
    // This is the same kernel id that __Run stores, so it matches the one CreateThread hands out.
    return static_cast<DWORD>(gettid());
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

}  // namespace ZvOS
