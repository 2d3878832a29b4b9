/*
 * Has the driver store enumerate the device tree again; a nonzero error is traced and reported,
 * not returned.
 */
#include "DeviceManager.h"

#include "InstallerPlatform.h"

void CDeviceManager::RescanDevices() {
    const DWORD error = DriverStore().ReenumerateDevices();
    if (error != 0) {
        INSTALL_TRACE("DeviceManager", "CM_Reenumerate_DevNode_Ex Failed!");
        ReportFailure("rescan devices", "device tree", error);
    }
}
