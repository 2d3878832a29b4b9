// The device-offline event without a thread or callbacks: the caller waits for it on a thread
// of its own and ends the wait with EventKill from another.
#pragma once

#include <gentl/GenTL.h>

class CGenTLLib;

class CNativeDeviceOfflineEvent {
public:
    explicit CNativeDeviceOfflineEvent(const CGenTLLib& lib) : m_Lib(lib) {}
    CNativeDeviceOfflineEvent(const CNativeDeviceOfflineEvent&) = delete;
    CNativeDeviceOfflineEvent& operator=(const CNativeDeviceOfflineEvent&) = delete;

    // A producer without the event is only logged: nothing is registered and nothing thrown.
    void RegisterDeviceOfflineEvent(EVENTSRC_HANDLE module);
    bool IsRegistered() const { return m_Event != nullptr; }
    // Blocks until the device goes offline (0) or the wait is killed (GC_ERR_ABORT, not logged).
    int GetOfflineEvent();
    void EventKill();
    void UnRegisterDeviceOfflineEvent();

private:
    const CGenTLLib& m_Lib;
    EVENTSRC_HANDLE m_Module = nullptr;
    EVENT_HANDLE m_Event = nullptr;
};
