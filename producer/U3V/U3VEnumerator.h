// The list of USB3 Vision cameras: every device of the USB3 Vision driver, ordered host
// controller by host controller and hub port by hub port, each with its identity.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DeviceInfo.h"

namespace GenICam {
namespace U3V {

// One device of the driver before it is opened.
struct U3V_DEVICE_PATH {
    std::string devicePath;
    std::string driverKey;
    std::vector<std::string> ancestorDriverKeys;  // nearest parent first
    uint16_t hostControllerVendorId = 0;
    uint16_t hostControllerDeviceId = 0;
};

using DEVICE_INFO_LIST = std::vector<std::shared_ptr<Client::CDeviceInfo>>;

class CU3VEnumerator {
public:
    // Never fails: devices and controllers that cannot be read are left out.
    DEVICE_INFO_LIST UpdateDeviceList();
    const DEVICE_INFO_LIST& GetDeviceList() const { return m_devices; }

private:
    static std::vector<U3V_DEVICE_PATH> __ListDriverDevices();
    static std::vector<U3V_DEVICE_PATH> __OrderByHubPorts(const std::vector<U3V_DEVICE_PATH>& devices);
    std::shared_ptr<Client::CDeviceInfo> __RetriveOneDeviceInfo(const U3V_DEVICE_PATH& device);

    DEVICE_INFO_LIST m_devices;
};

}  // namespace U3V
}  // namespace GenICam
