// What the event watchers share: one event type registered on a source, the time-critical thread
// that waits on it, the pause after a failing wait, and the stop that kills the wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <gentl/GenTL.h>

#include "os/CountEvent.h"
#include "os/Thread.h"

class CGenTLLib;

class CEventWatcher {
public:
    CEventWatcher(const CEventWatcher&) = delete;
    CEventWatcher& operator=(const CEventWatcher&) = delete;
    virtual uint32_t GetThreadID() const { return m_Thread.GetThreadId(); }

    // GCRegisterEvent, unregistered again unless released.
    class CGCRegisterEventAgency {
    public:
        CGCRegisterEventAgency(const CGenTLLib& lib, EVENTSRC_HANDLE source, EVENT_TYPE type, EVENT_HANDLE& event);
        ~CGCRegisterEventAgency();
        CGCRegisterEventAgency(const CGCRegisterEventAgency&) = delete;
        CGCRegisterEventAgency& operator=(const CGCRegisterEventAgency&) = delete;
        void Release() { m_Armed = false; }

    private:
        bool m_Armed = true;
        const CGenTLLib& m_Lib;
        EVENTSRC_HANDLE m_Source;
        EVENT_TYPE m_Type;
    };

protected:
    CEventWatcher(const CGenTLLib* lib, EVENT_TYPE type) : m_Lib(lib), m_Type(type) {}
    // The owner stops the thread in its own destructor, while what the thread uses still exists.
    ~CEventWatcher() = default;

    // Registers this watcher's event on the source into m_Event.
    std::unique_ptr<CGCRegisterEventAgency> _Register(EVENTSRC_HANDLE source);
    // Forgets a stop left from an earlier run.
    void _ResetStop();
    bool _CreateThread();
    // Ends a started watch: the thread leaves its wait and is joined, the event is unregistered.
    // False when nothing was started.
    bool _StopWatching(EVENTSRC_HANDLE source, const char* method);
    bool _IsStopRequested() const { return m_StopRequested; }
    // Waits before the next try after a failure, so that a lost device cannot turn the thread into
    // a busy loop; a stop cuts it short.
    void _PauseAfterFailure();
    virtual void _DoRunThread() = 0;

    const CGenTLLib* m_Lib;
    EVENT_HANDLE m_Event = nullptr;
    bool m_Started = false;

private:
    static DWORD __ThreadEntry(void* self);

    EVENT_TYPE m_Type;
    // The flag tells the thread to end; the signal only cuts its pauses short.
    std::atomic<bool> m_StopRequested{false};
    GenICam::Client::CCountEvent m_Stop;
    GenICam::Client::CThread m_Thread;
};
