/*
 * Matches the devices in the driver store against the hardware ids of one INF and removes the
 * matches. Construction only gathers lower-cased instance ids, so InstanceIds can be asked without
 * changing the store. RemoveDevices enumerates the store afresh and acts on devices that are still
 * there and were gathered.
 */
#include "InfUninstaller.h"

#include "HardwareId.h"
#include "InstallerPlatform.h"

CInfUninstaller::CInfUninstaller(const std::string& fileName, const std::string& path) : m_parser(fileName, path) {
    for (const std::string& id : m_parser.HardwareIds())
        __FindDevices(Lowered(id));
}

void CInfUninstaller::__FindDevices(const std::string& hardwareId) {
    for (const ZvDriverStore::DEVICE_RECORD& device : DriverStore().EnumerateDevices()) {
        if (InstanceIdOfHardwareId(device.instanceId, hardwareId))
            m_instanceIds.push_back(Lowered(device.instanceId));
    }
}

void CInfUninstaller::RemoveDevices() {
    m_rebootRequired = false;
    for (const ZvDriverStore::DEVICE_RECORD& device : DriverStore().EnumerateDevices()) {
        const std::string instanceId = Lowered(device.instanceId);
        for (const std::string& listed : m_instanceIds) {
            if (listed != instanceId)
                continue;
            bool reboot = false;
            const DWORD error = DriverStore().RemoveDevice(device.instanceId, reboot);
            // A failed removal marks the run as failed, but the loop goes on to the other devices.
            if (error != 0) {
                INSTALL_TRACE("InfUninstaller", "SetupDiCallClassInstaller DIF_REMOVE %s failed = 0x%x",
                              instanceId.c_str(), error);
                ReportFailure("remove device", instanceId, error);
            }
            // One device asking for a reboot is enough; later devices cannot clear it.
            m_rebootRequired = m_rebootRequired || reboot;
            ConsoleLine("RemoveDevice :%s", instanceId.c_str());
        }
    }
}
