#include "os/Thread.h"

#include "ProcessInfo.h"

#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace GenICam {
namespace Client {

CThread::CThread() : m_routine(nullptr), m_parameter(nullptr), m_thread(nullptr), m_threadId(0) {}

CThread::~CThread() {
    Join();
}

bool CThread::Create(void* parameter, LPTHREAD_START_ROUTINE routine, int priority, int ntPriority) {
    if (!routine || IsRunning())
        return false;
    Join();  // a thread that ended but was never joined would leak its handle
    m_routine = routine;
    m_parameter = parameter;
    DWORD threadId = 0;
    const HANDLE thread = ZvOS::CreateThread(nullptr, 0, routine, parameter, ZvOS::CREATE_SUSPENDED, &threadId);
    if (!thread) {
        m_routine = nullptr;
        m_parameter = nullptr;
        return false;
    }
    ZvOS::SetThreadPriority(thread, priority);
    SetNtThreadPriority(thread, ntPriority);
    // Known by its id before it runs, so that it finds itself in a check it makes at once.
    m_threadId = threadId;
    m_thread = thread;
    ZvOS::ResumeThread(thread);
    return true;
}

bool CThread::IsRunning() const {
    const HANDLE thread = m_thread;
    return thread && ZvOS::WaitForSingleObject(thread, 0) != ZvOS::WAIT_OBJECT_0;
}

void CThread::Join() {
    HANDLE thread = m_thread;
    if (!thread)
        return;
    ZvOS::WaitForSingleObject(thread, ZvOS::INFINITE);
    // Of two joins at once, one closes the handle.
    if (!m_thread.compare_exchange_strong(thread, nullptr))
        return;
    m_threadId = 0;
    m_routine = nullptr;
    m_parameter = nullptr;
    ZvOS::CloseHandle(thread);
}

void CThread::Detach() {
    const HANDLE thread = m_thread.exchange(nullptr);
    if (!thread)
        return;
    m_threadId = 0;
    m_routine = nullptr;
    m_parameter = nullptr;
    ZvOS::CloseHandle(thread);  // a thread that already ended is joined here
}

uint32_t CThread::GetThreadId() const {
    return m_threadId;
}

bool SetNtThreadPriority(HANDLE thread, int priority) {
    return ZvOS::SetThreadAbsolutePriority(thread, priority) != FALSE;
}

namespace {

constexpr int CAP_SYS_NICE_BIT = 23;

bool HasSysNiceCapability() {
    return (std::strtoull(ZvOS::ProcessStatusField("CapEff").c_str(), nullptr, 16) >> CAP_SYS_NICE_BIT) & 1u;
}

}  // namespace

// The Linux counterpart of the privilege: the soft real-time limit raised to the hard one.
BOOL EnableIncreaseBasePriorityPrivilege() {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_RTPRIO, &limit);
    }
    if (HasSysNiceCapability())
        return TRUE;
    return getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0;
}

DWORD CallThreadRoutine(void* record) {
    if (auto* routine = static_cast<THREAD_ROUTINE_RECORD*>(record))
        routine->function(routine->parameter);
    return 0;
}

void Sleep(DWORD milliseconds) {
    ZvOS::Sleep(milliseconds);
}

DWORD GetCurrentThreadId() {
    return ZvOS::GetCurrentThreadId();
}

}  // namespace Client
}  // namespace GenICam
