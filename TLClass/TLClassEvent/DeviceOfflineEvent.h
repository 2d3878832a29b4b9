// Watches one device for the producer's device-loss event (1000) on the remote port, marks the
// device offline and calls the registered callbacks once.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <gentl/GenTL.h>

#include "TLClassEvent/EventCallback.h"
#include "TLClassMain/CriticalSection.h"
#include "os/CountEvent.h"
#include "os/Thread.h"

class CGenTLLib;

class CDeviceOfflineEvent {
public:
    explicit CDeviceOfflineEvent(const CGenTLLib* lib) : m_Lib(lib) {}
    ~CDeviceOfflineEvent();
    CDeviceOfflineEvent(const CDeviceOfflineEvent&) = delete;
    CDeviceOfflineEvent& operator=(const CDeviceOfflineEvent&) = delete;

    // A producer without the event (-1003) is logged and gets no thread; other errors are thrown.
    void StartGetDeviceOfflineEventThread(PORT_HANDLE port);
    void StopGetDeviceOfflineEventThread();
    IDeviceOfflineCallback* RegisterCallback(IDeviceOfflineCallback& callback);
    void UnregisterCallback(IDeviceOfflineCallback* registered);
    void UnregisterAllCallbacks();
    bool IsOffline() const;
    void ResetOffline();
    virtual uint32_t GetThreadID() const { return m_Thread.GetThreadId(); }

    // GCRegisterEvent, unregistered again unless released.
    class CGCRegisterEventAgency {
    public:
        CGCRegisterEventAgency(const CGenTLLib& lib, EVENTSRC_HANDLE source, EVENT_HANDLE& event);
        ~CGCRegisterEventAgency();
        CGCRegisterEventAgency(const CGCRegisterEventAgency&) = delete;
        CGCRegisterEventAgency& operator=(const CGCRegisterEventAgency&) = delete;
        void Release() { m_Armed = false; }

    private:
        bool m_Armed = true;
        const CGenTLLib& m_Lib;
        EVENTSRC_HANDLE m_Source;
    };

private:
    static DWORD __ThreadEntry(void* self);
    void __OnThreadGetDeviceOfflineEvent();
    // True when the wait should be tried again.
    bool __HandleWaitResult(GC_ERROR result);
    void __Deliver();

    const CGenTLLib* m_Lib;
    PORT_HANDLE m_Port = nullptr;
    EVENT_HANDLE m_Event = nullptr;
    std::vector<IDeviceOfflineCallback*> m_Callbacks;
    CCriticalSection m_CallbackLock;
    GenICam::Client::CThread m_Thread;
    // The flag tells the thread to end; the signal only cuts its pauses short.
    std::atomic<bool> m_StopRequested{false};
    GenICam::Client::CCountEvent m_Stop;
    bool m_Started = false;
    bool m_Offline = false;
    mutable CCriticalSection m_OfflineLock;
};
