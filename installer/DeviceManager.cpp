#include "DeviceManager.h"

#include "InstallerPlatform.h"

void CDeviceManager::RescanDevices() {
    if (DriverStore().ReenumerateDevices() != 0)
        INSTALL_FAIL("DeviceManager", "CM_Reenumerate_DevNode_Ex Failed!");
}
