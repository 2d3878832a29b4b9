// A thread owned by one object, started with a Windows priority and an absolute one.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/Win32.h"

namespace GenICam {
namespace Client {

class CThread {
public:
    CThread();
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // False for a null routine, while a thread runs, or when none can be created. A
    // priority the system refuses does not fail: the thread runs at what it got.
    bool Create(void* parameter, LPTHREAD_START_ROUTINE routine, int priority, int ntPriority);
    // Both may be asked from any thread, also while another joins (a close checks whether it
    // runs on the thread it is about to join).
    bool IsRunning() const;
    // Waits without limit for the thread to end and forgets it.
    void Join();
    // Lets a running thread go on without an owner: it is never joined and ends on its own.
    void Detach();
    uint32_t GetThreadId() const;

private:
    LPTHREAD_START_ROUTINE m_routine;
    void* m_parameter;
    std::atomic<HANDLE> m_thread;
    std::atomic<uint32_t> m_threadId;
};

// An absolute priority (16 and above: real time) for the thread; false when refused.
bool SetNtThreadPriority(HANDLE thread, int priority);
// Makes real-time priorities available where the limits allow; whether they are.
BOOL EnableIncreaseBasePriorityPrivilege();

struct THREAD_ROUTINE_RECORD {
    void (*function)(void* parameter);
    void* parameter;
};
// A start routine that calls the record's function with its pointer (a null record does nothing).
DWORD CallThreadRoutine(void* record);

void Sleep(DWORD milliseconds);
DWORD GetCurrentThreadId();

}  // namespace Client
}  // namespace GenICam
