#pragma once

#include "ZvIAPI.h"

#include "TLClassEvent/EventCallback.h"

// Calls the customer's device-offline function on the device-offline thread.
class CZvDeviceOfflineCallback : public IDeviceOfflineCallback
{
public:
    CZvDeviceOfflineCallback(void* userData, ZV_OFFLINE_CALLBACK function)
        : m_userData(userData), m_function(function)
    {
    }

    IEventCallback* Clone() const override;
    void OnDeviceOffline() override;
    // One registration per function and user pointer.
    bool IsEqual(const IDeviceOfflineCallback& other) const override;

private:
    void* m_userData;
    ZV_OFFLINE_CALLBACK m_function;
};
