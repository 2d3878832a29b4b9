/*
 * Keeps a camera's GigE record beside the base device's data, under a lock of its own.
 */
#include "TLClassMain/GevDevice.h"

void CGevDevice::UpdateDeviceInfo(const DEVICE_MODULE_INFO& info) {
    CDevice::UpdateDeviceInfo(info);
    // Without a GigE attachment the previous record stays.
    if (const GEV_DEV_INFO* gev = dynamic_cast<const GEV_DEV_INFO*>(info.Special)) {
        CCriticalSectionGuard guard(m_GevLock);
        m_GevDevInfo = *gev;
    }
}

GEV_DEV_INFO CGevDevice::GetGevDevInfo() const {
    CCriticalSectionGuard guard(m_GevLock);
    return m_GevDevInfo;
}
