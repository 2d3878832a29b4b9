// A GigE Vision camera: adds its addresses.
#pragma once

#include "TLClassMain/Device.h"

class CGevDevice : public CDevice {
public:
    CGevDevice(const CGenTLLib* lib, const std::shared_ptr<IInterface>& parent, IF_HANDLE interfaceHandle,
               const DEVICE_MODULE_INFO& info, const COMMON_DEVICE_INFO& commonInfo, const GEV_DEV_INFO& gevInfo)
        : CDevice(lib, parent, interfaceHandle, info, commonInfo), m_GevDevInfo(gevInfo) {}

    // The base version clears the pointers in its own copy only, so info.Special is still there
    // for this override.
    void UpdateDeviceInfo(const DEVICE_MODULE_INFO& info) override;
    GEV_DEV_INFO GetGevDevInfo() const;

private:
    // Its IP is what CGevInterface compares when it looks for a device by address.
    GEV_DEV_INFO m_GevDevInfo;
    mutable CCriticalSection m_GevLock;
};
