// Watches one device for the producer's device-loss event (1000) on the remote port, marks the
// device offline and calls the registered callbacks once.
#pragma once

#include <vector>

#include <gentl/GenTL.h>

#include "TLClassEvent/EventCallback.h"
#include "TLClassEvent/EventWatcher.h"
#include "TLClassMain/CriticalSection.h"

class CDeviceOfflineEvent : public CEventWatcher {
public:
    explicit CDeviceOfflineEvent(const CGenTLLib* lib) : CEventWatcher(lib, EVENT_DEVICE_OFFLINE) {}
    ~CDeviceOfflineEvent();

    // A producer without the event (-1003) is logged and gets no thread; other errors are thrown.
    void StartGetDeviceOfflineEventThread(PORT_HANDLE port);
    void StopGetDeviceOfflineEventThread();
    IDeviceOfflineCallback* RegisterCallback(IDeviceOfflineCallback& callback);
    void UnregisterCallback(IDeviceOfflineCallback* registered);
    void UnregisterAllCallbacks();
    bool IsOffline() const;
    // A loss found by the caller, delivered as the event's on the calling thread.
    void ReportOffline() { __Deliver(); }
    void ResetOffline();

protected:
    void _DoRunThread() override { __OnThreadGetDeviceOfflineEvent(); }

private:
    void __OnThreadGetDeviceOfflineEvent();
    // True when the wait should be tried again.
    bool __HandleWaitResult(GC_ERROR result);
    void __Deliver();

    PORT_HANDLE m_Port = nullptr;
    std::vector<IDeviceOfflineCallback*> m_Callbacks;
    CCriticalSection m_CallbackLock;
    bool m_Offline = false;
    mutable CCriticalSection m_OfflineLock;
};
