// The platform's device enumeration services as small interfaces: device-interface sets
// (SetupAPI and the configuration manager) and the hub driver's queries. The simulated
// cameras' bus is the default; tests install trees of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZvU3VDriver {

// Registry properties (SetupAPI numbering; the configuration manager's are one higher).
constexpr uint32_t SPDRP_DEVICEDESC = 0x00;
constexpr uint32_t SPDRP_HARDWAREID = 0x01;
constexpr uint32_t SPDRP_DRIVER = 0x09;
constexpr uint32_t CM_DRP_DRIVER = SPDRP_DRIVER + 1;

constexpr const char* GUID_DEVINTERFACE_USB_HOST_CONTROLLER = "{3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}";
constexpr const char* GUID_DEVINTERFACE_U3V_DRIVER = "{1A715C74-7E4E-4A29-8E25-41F449EEBCA3}";

// The present members of one device-interface class. Failures return false and leave
// the system error code for ZvOS::GetLastError.
class IDeviceInfoSet {
public:
    virtual ~IDeviceInfoSet() = default;
    virtual bool EnumDeviceInfo(uint32_t index) const = 0;
    virtual bool GetDeviceInterfacePath(uint32_t index, std::string& path) const = 0;
    virtual bool GetRegistryProperty(uint32_t index, uint32_t property, std::string& value) const = 0;
    // Ancestor device nodes of member i, nearest first: each node's property, or "" without one.
    virtual bool GetAncestorProperties(uint32_t index, uint32_t property, std::vector<std::string>& values) const = 0;
};

struct NODE_CONNECTION {
    bool DeviceIsHub = false;
    uint32_t ConnectionStatus = 0;  // 1: a device is connected
};

// An opened host controller or hub.
class IHubNode {
public:
    virtual ~IHubNode() = default;
    virtual bool GetRootHubName(std::string& name) = 0;
    virtual bool GetNodeInformation(uint8_t& numberOfPorts) = 0;
    virtual bool GetNodeConnectionInformation(uint32_t port, NODE_CONNECTION& connection) = 0;
    virtual bool GetNodeConnectionName(uint32_t port, std::string& hubName) = 0;
    virtual bool GetNodeConnectionDriverKeyName(uint32_t port, std::string& driverKey) = 0;
};

class IUsbBus {
public:
    virtual ~IUsbBus() = default;
    // Null when the set cannot be made (system error code set).
    virtual std::unique_ptr<IDeviceInfoSet> GetClassDevs(const std::string& interfaceClassGuid) = 0;
    // A host controller by its device path, or a hub by "\\.\" and its name; null when it cannot be opened.
    virtual std::unique_ptr<IHubNode> Open(const std::string& path) = 0;
};

IUsbBus& UsbBus();
// Installs a bus in place of the simulated cameras' one; null restores that.
void SetUsbBus(IUsbBus* bus);

// A USB tree described by hand, for tests and as the simulated bus's model.
struct USB_TREE_CONTROLLER {
    std::string DriverKey;
    std::string Description;
    std::string HardwareId;  // empty: the property cannot be read
    std::string DevicePath;
    bool Openable = true;
};

struct USB_TREE_DEVICE {
    std::string DevicePath;
    std::string DriverKey;
    uint32_t Controller = 0;
    std::vector<uint8_t> Ports;  // root hub port, then the port of each hub below
    bool InDriverClass = true;   // listed by the USB3 Vision driver's class
    std::string HardwareId = "USB\\VID_5A56&PID_0001";
};

struct USB_TREE {
    std::vector<USB_TREE_CONTROLLER> Controllers;
    std::vector<USB_TREE_DEVICE> Devices;  // in the driver's own order
};

class CTreeUsbBus : public IUsbBus {
public:
    explicit CTreeUsbBus(USB_TREE tree);
    std::unique_ptr<IDeviceInfoSet> GetClassDevs(const std::string& interfaceClassGuid) override;
    std::unique_ptr<IHubNode> Open(const std::string& path) override;

private:
    std::shared_ptr<const USB_TREE> m_tree;
};

}  // namespace ZvU3VDriver
