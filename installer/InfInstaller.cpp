/*
 * Copies one INF into the driver store, counts the devices that carry its hardware ids, and
 * applies the driver to them. The constructor parses the INF and makes one item for each id.
 * CopyInfAndScanDevices must run before UpdateDevices, because it sets the stored INF path and the
 * connected and absent counts that decide what UpdateDevices does.
 */
#include "InfInstaller.h"

#include "HardwareId.h"
#include "InstallerPlatform.h"

namespace {
const char* const UNIT = "InfInstaller";
}

CInfInstaller::CInfInstaller(const std::string& fileName, const std::string& path) : m_parser(fileName, path) {
    for (const std::string& id : m_parser.HardwareIds()) {
        HWID_ITEM item;
        item.hardwareId = id;
        m_items.push_back(item);
    }
}

void CInfInstaller::CopyInfAndScanDevices() {
    std::string path, name;
    const DWORD error = DriverStore().CopyOemInf(m_parser.Path(), ZvDriverStore::SP_COPY_NOOVERWRITE, path, name);
    // The copy is made with SP_COPY_NOOVERWRITE, so a package already in the store counts as
    // success and its devices are still scanned.
    m_copied = error == 0 || error == ZvOS::ERROR_FILE_EXISTS;
    if (!m_copied) {
        INSTALL_TRACE(UNIT, "SetupCopyOEMInf Failed Last Error = 0x%x", error);
        std::string file, why;
        // When the store can name the file it refused and the reason, that is reported in place of
        // the bare error code.
        if (DriverStore().LastCopyRefusal(file, why))
            ReportFailure("copy driver package", file, why);
        else
            ReportFailure("copy driver package", m_parser.Path(), error);
    }
    m_oemInfPath = path;
    // An empty name leaves the one from an earlier call in place, while the path is always
    // replaced.
    if (!name.empty())
        m_oemInfName = name;
    // Cleared on each call so that repeated scans do not add up. If the scan below is skipped, the
    // zero counts leave UpdateDevices nothing to do.
    for (HWID_ITEM& item : m_items)
        item.connected = item.absent = 0;
    if (m_copied && !m_parser.ClassName().empty())
        __ScanDevices();
}

void CInfInstaller::__ScanDevices() {
    for (const ZvDriverStore::DEVICE_RECORD& device : DriverStore().EnumerateDevices()) {
        for (HWID_ITEM& item : m_items) {
            if (!DeviceHasHardwareId(device, item.hardwareId))
                continue;
            // Only CR_NO_SUCH_DEVINST means absent; any other status counts as connected. A device
            // holding two of the ids is counted under both.
            if (DriverStore().GetDevNodeStatus(device.instanceId) == ZvDriverStore::CR_NO_SUCH_DEVINST) {
                INSTALL_TRACE(UNIT, "find one HID = %s Device not Connect", item.hardwareId.c_str());
                ++item.absent;
            } else {
                INSTALL_TRACE(UNIT, "find one HID = %s Device Connect", item.hardwareId.c_str());
                ++item.connected;
            }
        }
    }
}

int CInfInstaller::UpdateDevices(bool& rebootRequired) {
    for (const HWID_ITEM& item : m_items) {
        if (item.connected <= 0)
            continue;
        ConsoleLine("Install Driver Devcie HID : %s", item.hardwareId.c_str());
        bool reboot = false;
        const DWORD error =
            DriverStore().UpdateDriverForPlugAndPlayDevices(item.hardwareId, m_oemInfPath, reboot);
        if (error != 0) {
            INSTALL_TRACE(UNIT, "UpdateDriverForPlugAndPlayDevices %s failed,GetLastError = %d!",
                          item.hardwareId.c_str(), static_cast<int>(error));
            // If the store names a file it could not write, the report points to that file instead
            // of the INF.
            const std::string unwritten = DriverStore().LastUnwrittenFile();
            ReportFailure("apply driver to devices " + item.hardwareId, unwritten.empty() ? m_oemInfPath : unwritten,
                          error);
        }
        // The flag is only ever raised, so a true value from the caller or from an earlier item
        // survives.
        rebootRequired = rebootRequired || reboot;
    }
    for (const HWID_ITEM& item : m_items) {
        if (item.absent > 0)
            __MarkAbsentDevices(item);
    }
    // Failures reach the user through ReportFailure alone; the result is 0 in either case.
    return 0;
}

void CInfInstaller::__MarkAbsentDevices(const HWID_ITEM& item) {
    for (const ZvDriverStore::DEVICE_RECORD& device : DriverStore().EnumerateDevices()) {
        // The scan kept only counts, so the devices are enumerated again and each one's status is
        // asked afresh.
        if (!DeviceHasHardwareId(device, item.hardwareId) ||
            DriverStore().GetDevNodeStatus(device.instanceId) != ZvDriverStore::CR_NO_SUCH_DEVINST)
            continue;
        const DWORD error =
            DriverStore().SetConfigFlags(device.instanceId, device.configFlags | ZvDriverStore::CONFIGFLAG_REINSTALL);
        if (error != 0) {
            INSTALL_TRACE(UNIT, "SetupDiSetDeviceRegistryProperty %s failed!", device.instanceId.c_str());
            ReportFailure("mark absent device for reinstall", device.instanceId, error);
        }
    }
}
