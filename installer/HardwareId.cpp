/*
 * Compares hardware ids as whole lower-cased strings, against a device's id list or against an
 * instance id cut at its last backslash.
 */
#include "HardwareId.h"

#include "InstallerPlatform.h"

bool DeviceHasHardwareId(const ZvDriverStore::DEVICE_RECORD& device, const std::string& id) {
    const std::string wanted = Lowered(id);
    for (const std::string& held : device.hardwareIds) {
        if (Lowered(held) == wanted)
            return true;
    }
    return false;
}

bool InstanceIdOfHardwareId(const std::string& instanceId, const std::string& id) {
    const size_t last = instanceId.rfind('\\');
    // An instance id without a backslash, or an empty id, matches nothing.
    return last != std::string::npos && !id.empty() && Lowered(instanceId.substr(0, last)) == Lowered(id);
}
