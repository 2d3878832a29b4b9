#include <algorithm>
#include <cctype>

#include "os/Win32.h"
#include "u3vdriver/UsbBus.h"

namespace ZvU3VDriver {

namespace {

constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr const char* HUB_CLASS = "#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
constexpr const char* USB_CLASS_KEY = "{36fc9e60-c465-11cf-8056-444553540000}\\";
constexpr uint8_t MIN_HUB_PORTS = 4;

using CHAIN = std::vector<uint8_t>;

// Lets a method set the last error and return false in one expression.
bool Fail(DWORD error) {
    ZvOS::SetLastError(error);
    return false;
}

bool SameText(const std::string& a, const std::string& b) {
    // The size test comes first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Ports {1, 4, 2} become "1.4.2"; an empty chain gives empty text.
std::string ChainText(const CHAIN& chain) {
    std::string text;
    for (uint8_t port : chain) text += (text.empty() ? "" : ".") + std::to_string(port);
    return text;
}

// The same name must come out for GetRootHubName, GetNodeConnectionName and the comparison in
// Open, or a hub reported to the caller could not be opened. Controller 0 with chain {1, 4} yields
// a name containing "zvtree0-1.4".
std::string HubName(uint32_t controller, const CHAIN& chain) {
    if (chain.empty()) return "USB#ROOT_HUB30#zvtree" + std::to_string(controller) + HUB_CLASS;
    return "USB#VID_05E3&PID_0620#zvtree" + std::to_string(controller) + "-" + ChainText(chain) + HUB_CLASS;
}

// Used both for a device's ancestors and for a hub found on a port, so the two views can be
// matched by key. Controller 0 gives "hub0-root" for its root hub and "hub0-1.4" for chain {1, 4}.
std::string HubDriverKey(uint32_t controller, const CHAIN& chain) {
    return USB_CLASS_KEY + std::string("hub") + std::to_string(controller) + "-" +
           (chain.empty() ? std::string("root") : ChainText(chain));
}

bool StartsWith(const CHAIN& chain, const CHAIN& prefix) {
    return chain.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), chain.begin());
}

// A list of either the controllers or the driver's devices, chosen once at construction.
class CDeviceSet : public IDeviceInfoSet {
public:
    // m_members maps an index in the set to a position in the tree. If only devices 0 and 2 are in
    // the driver class, index 1 of the set is device 2.
    CDeviceSet(std::shared_ptr<const USB_TREE> tree, bool controllers) : m_tree(std::move(tree)), m_controllers(controllers) {
        if (controllers) {
            for (size_t i = 0; i < m_tree->Controllers.size(); ++i) m_members.push_back(i);
        } else {
            for (size_t i = 0; i < m_tree->Devices.size(); ++i)
                if (m_tree->Devices[i].InDriverClass) m_members.push_back(i);
        }
    }

    // Also the bounds check of the other methods; past the end it sets the error that tells a
    // caller the enumeration is over.
    bool EnumDeviceInfo(uint32_t index) const override {
        return index < m_members.size() ? true : Fail(ERROR_NO_MORE_ITEMS);
    }

    bool GetDeviceInterfacePath(uint32_t index, std::string& path) const override {
        if (!EnumDeviceInfo(index)) return false;
        path = m_controllers ? m_tree->Controllers[m_members[index]].DevicePath : m_tree->Devices[m_members[index]].DevicePath;
        return true;
    }

    bool GetRegistryProperty(uint32_t index, uint32_t property, std::string& value) const override {
        if (!EnumDeviceInfo(index)) return false;
        if (m_controllers) {
            const USB_TREE_CONTROLLER& controller = m_tree->Controllers[m_members[index]];
            switch (property) {
                case SPDRP_DRIVER: value = controller.DriverKey; break;
                case SPDRP_DEVICEDESC: value = controller.Description; break;
                case SPDRP_HARDWAREID: value = controller.HardwareId; break;
                default: return Fail(ERROR_INVALID_DATA);
            }
            // A property that the tree leaves empty is reported as missing, not as an empty value.
            return value.empty() ? Fail(ERROR_INVALID_DATA) : true;
        }
        const USB_TREE_DEVICE& device = m_tree->Devices[m_members[index]];
        switch (property) {
            case SPDRP_DRIVER: value = device.DriverKey; break;
            case SPDRP_DEVICEDESC: value = "USB3 Vision Camera"; break;
            case SPDRP_HARDWAREID: value = device.HardwareId; break;
            default: return Fail(ERROR_INVALID_DATA);
        }
        return value.empty() ? Fail(ERROR_INVALID_DATA) : true;
    }

    // Lists ancestors from the nearest up: hubs, then the controller, then the PCI bus. A device
    // at {1, 4, 2} gives hubs {1, 4}, {1} and the root, five entries in all. Properties other than
    // the driver key keep the same count but with empty strings, so positions still line up.
    bool GetAncestorProperties(uint32_t index, uint32_t property, std::vector<std::string>& values) const override {
        if (!EnumDeviceInfo(index)) return false;
        values.clear();
        const bool driverKeys = property == CM_DRP_DRIVER;
        if (!m_controllers) {
            const USB_TREE_DEVICE& device = m_tree->Devices[m_members[index]];
            for (size_t length = device.Ports.size(); length-- > 0;) {
                const CHAIN chain(device.Ports.begin(), device.Ports.begin() + length);
                values.push_back(driverKeys ? HubDriverKey(device.Controller, chain) : "");
            }
            // A device may name a controller index that the tree lacks; its entry is then left
            // empty.
            const bool known = device.Controller < m_tree->Controllers.size();
            values.push_back(driverKeys && known ? m_tree->Controllers[device.Controller].DriverKey : "");
        }
        values.push_back("");  // the PCI bus
        return true;
    }

private:
    std::shared_ptr<const USB_TREE> m_tree;
    bool m_controllers;
    std::vector<size_t> m_members;
};

// Stands for a controller or for one hub below it. A controller answers only GetRootHubName, a hub
// only the other queries; the wrong kind fails with ERROR_INVALID_FUNCTION, except that the driver
// key query turns this into ERROR_INVALID_DATA.
class CHubNode : public IHubNode {
public:
    CHubNode(std::shared_ptr<const USB_TREE> tree, uint32_t controller, bool isController, CHAIN chain)
        : m_tree(std::move(tree)), m_controller(controller), m_isController(isController), m_chain(std::move(chain)) {}

    bool GetRootHubName(std::string& name) override {
        if (!m_isController) return Fail(ERROR_INVALID_FUNCTION);
        name = HubName(m_controller, CHAIN());
        return true;
    }

    bool GetNodeInformation(uint8_t& numberOfPorts) override {
        if (m_isController) return Fail(ERROR_INVALID_FUNCTION);
        // At least four ports, raised to the highest one in use: on hub {1}, a device at {1, 6}
        // makes it six. The element at m_chain.size() is a device's port on this very hub.
        numberOfPorts = MIN_HUB_PORTS;
        for (const USB_TREE_DEVICE& device : __Devices())
            if (device.Ports.size() > m_chain.size()) numberOfPorts = std::max(numberOfPorts, device.Ports[m_chain.size()]);
        return true;
    }

    // An unused port still succeeds, with the connection left at its defaults.
    bool GetNodeConnectionInformation(uint32_t port, NODE_CONNECTION& connection) override {
        if (m_isController) return Fail(ERROR_INVALID_FUNCTION);
        const CHAIN child = __Child(port);
        connection = NODE_CONNECTION();
        for (const USB_TREE_DEVICE& device : __Devices()) {
            // A chain that ends at the port is the device itself, while a longer one means a hub
            // sits there. For a device at {1, 4, 2}, port 4 of hub {1} is a hub and port 2 of hub
            // {1, 4} is the device.
            if (!StartsWith(device.Ports, child)) continue;
            connection.ConnectionStatus = 1;
            if (device.Ports.size() > child.size()) connection.DeviceIsHub = true;
        }
        return true;
    }

    bool GetNodeConnectionName(uint32_t port, std::string& hubName) override {
        NODE_CONNECTION connection;
        if (!GetNodeConnectionInformation(port, connection)) return false;
        if (!connection.DeviceIsHub) return Fail(ERROR_INVALID_DATA);
        hubName = HubName(m_controller, __Child(port));
        return true;
    }

    bool GetNodeConnectionDriverKeyName(uint32_t port, std::string& driverKey) override {
        NODE_CONNECTION connection;
        if (!GetNodeConnectionInformation(port, connection) || connection.ConnectionStatus != 1)
            return Fail(ERROR_INVALID_DATA);
        const CHAIN child = __Child(port);
        if (connection.DeviceIsHub) {
            driverKey = HubDriverKey(m_controller, child);
            return true;
        }
        // Without a hub on the port, the connected status means that some device's chain equals
        // child, so a key is found.
        for (const USB_TREE_DEVICE& device : __Devices())
            if (device.Ports == child) driverKey = device.DriverKey;
        return true;
    }

private:
    CHAIN __Child(uint32_t port) const {
        CHAIN child = m_chain;
        child.push_back(static_cast<uint8_t>(port));
        return child;
    }

    std::vector<USB_TREE_DEVICE> __Devices() const {
        std::vector<USB_TREE_DEVICE> devices;
        for (const USB_TREE_DEVICE& device : m_tree->Devices)
            if (device.Controller == m_controller && StartsWith(device.Ports, m_chain)) devices.push_back(device);
        return devices;
    }

    std::shared_ptr<const USB_TREE> m_tree;
    uint32_t m_controller;
    bool m_isController;
    // Ports from the root hub down to this hub; empty for the root hub and for a controller.
    CHAIN m_chain;
};

}  // namespace

CTreeUsbBus::CTreeUsbBus(USB_TREE tree) : m_tree(std::make_shared<const USB_TREE>(std::move(tree))) {}

std::unique_ptr<IDeviceInfoSet> CTreeUsbBus::GetClassDevs(const std::string& interfaceClassGuid) {
    if (SameText(interfaceClassGuid, GUID_DEVINTERFACE_USB_HOST_CONTROLLER))
        return std::make_unique<CDeviceSet>(m_tree, true);
    if (SameText(interfaceClassGuid, GUID_DEVINTERFACE_U3V_DRIVER)) return std::make_unique<CDeviceSet>(m_tree, false);
    ZvOS::SetLastError(ZvOS::ERROR_INVALID_PARAMETER);
    return nullptr;
}

// Tries each controller's own path and then the names of the hubs below it, ignoring case.
std::unique_ptr<IHubNode> CTreeUsbBus::Open(const std::string& path) {
    for (uint32_t c = 0; c < m_tree->Controllers.size(); ++c) {
        const USB_TREE_CONTROLLER& controller = m_tree->Controllers[c];
        if (SameText(path, controller.DevicePath)) {
            if (!controller.Openable) {
                ZvOS::SetLastError(ZvOS::ERROR_ACCESS_DENIED);
                return nullptr;
            }
            return std::make_unique<CHubNode>(m_tree, c, true, CHAIN());
        }
        // The root hub is always present, even with no device attached.
        std::vector<CHAIN> hubs = {CHAIN()};
        for (const USB_TREE_DEVICE& device : m_tree->Devices) {
            if (device.Controller != c) continue;
            // Stops short of the full chain, since the last port holds the device and not a hub.
            // {1, 4, 2} adds {1} and {1, 4}; repeats from other devices do no harm, as the first
            // match is returned.
            for (size_t length = 1; length < device.Ports.size(); ++length)
                hubs.emplace_back(device.Ports.begin(), device.Ports.begin() + length);
        }
        for (const CHAIN& hub : hubs)
            if (SameText(path, "\\\\.\\" + HubName(c, hub))) return std::make_unique<CHubNode>(m_tree, c, false, hub);
    }
    ZvOS::SetLastError(ZvOS::ERROR_FILE_NOT_FOUND);
    return nullptr;
}

}  // namespace ZvU3VDriver
