/*
 * Walks the hub tree below one host controller and collects the driver key of each connected
 * device that is not a hub. The constructor opens the controller, GetDeviceDriverKeys asks it for
 * the root hub's name, and __EnumerateHub goes through that hub's ports, calling itself for each
 * hub it meets. All keys are appended to one vector, so their order is the order of the walk. A
 * failure at the controller or root hub reaches the caller.
 */
#include "WinUSBEnumerator.h"

#include "Errors/TLException.h"
#include "gentl/GenTL.h"
#include "os/Win32.h"
#include "u3vdriver/UsbBus.h"

namespace GenICam {
namespace Client {

namespace {
constexpr uint32_t DEVICE_CONNECTED = 1;
}

CWinUSBEnumerator::CWinUSBEnumerator(const std::string& hostControllerPath) : m_path(hostControllerPath) {
    m_controller = ZvU3VDriver::UsbBus().Open(hostControllerPath);
    if (!m_controller)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Failed to open host controller(Error code %d)", ZvOS::GetLastError());
}

CWinUSBEnumerator::~CWinUSBEnumerator() = default;

std::vector<std::string> CWinUSBEnumerator::GetDeviceDriverKeys() {
    std::vector<std::string> driverKeys;
    __EnumerateHub(__GetRootHubName(), driverKeys);
    return driverKeys;
}

std::string CWinUSBEnumerator::__GetRootHubName() {
    std::string name;
    if (!m_controller->GetRootHubName(name))
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Failed to get the root hub name(Error code %d)", ZvOS::GetLastError());
    return name;
}

void CWinUSBEnumerator::__EnumerateHub(const std::string& hubName, std::vector<std::string>& driverKeys) {
    // With its escapes read, the literal is \\.\, the Win32 device namespace prefix, which the hub
    // name needs before it can be opened.
    std::unique_ptr<ZvU3VDriver::IHubNode> hub = ZvU3VDriver::UsbBus().Open("\\\\.\\" + hubName);
    if (!hub) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Failed to open hub(Error code %d)", ZvOS::GetLastError());
    uint8_t ports = 0;
    if (!hub->GetNodeInformation(ports))
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Failed to get hub information(Error code %d)", ZvOS::GetLastError());
    // Ports count from 1, so the last number is included. The 32-bit counter can pass 255, where a
    // uint8_t would wrap and never end the loop.
    for (uint32_t port = 1; port <= ports; ++port) {
        // A child hub that fails to open throws out of the recursive call and is caught here, at
        // its parent's port; keys already collected stay in the vector.
        try {
            ZvU3VDriver::NODE_CONNECTION connection;
            if (!hub->GetNodeConnectionInformation(port, connection)) continue;
            if (connection.DeviceIsHub)
                __EnumerateHub(__GetChildHubName(*hub, port), driverKeys);
            else if (connection.ConnectionStatus == DEVICE_CONNECTED)
                driverKeys.push_back(__GetDeviceDriverKey(*hub, port));
        } catch (const CTLException&) {
            // One port that cannot be read does not end the walk.
        }
    }
}

std::string CWinUSBEnumerator::__GetChildHubName(ZvU3VDriver::IHubNode& hub, uint32_t port) {
    std::string name;
    if (!hub.GetNodeConnectionName(port, name))
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Failed to get the hub name(Error code %d)", ZvOS::GetLastError());
    return name;
}

std::string CWinUSBEnumerator::__GetDeviceDriverKey(ZvU3VDriver::IHubNode& hub, uint32_t port) {
    std::string key;
    if (!hub.GetNodeConnectionDriverKeyName(port, key))
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Failed to get the driver key name(Error code %d)", ZvOS::GetLastError());
    return key;
}

}  // namespace Client
}  // namespace GenICam
