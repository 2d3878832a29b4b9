// The default bus: a fresh tree of what is plugged in at each query, the simulated cameras first,
// then a host controller per bus of the machine's USB with its cameras.
#include <atomic>
#include <map>

#include "UsbfsBus.h"
#include "sim/U3VSim.h"
#include "u3vdriver/U3VDriver.h"
#include "u3vdriver/UsbBus.h"

namespace ZvU3VDriver {

namespace {

void AddUsbfsCameras(USB_TREE& tree) {
    std::map<uint8_t, uint32_t> controllers;  // bus number → controller index
    for (const USBFS_CAMERA& camera : UsbfsCameras()) {
        // The first camera seen on a bus adds its controller, whose index is the list size before
        // the push. With two simulated controllers already listed, the first real bus becomes
        // index 2 and later cameras on it reuse that index.
        if (controllers.count(camera.Bus) == 0) {
            const std::string bus = std::to_string(camera.Bus);
            controllers[camera.Bus] = static_cast<uint32_t>(tree.Controllers.size());
            tree.Controllers.push_back({"{36fc9e60-c465-11cf-8056-444553540000}\\zvusbfs" + bus, "USB host controller (bus " + bus + ")",
                                        "PCI\\VEN_0000&DEV_0000", "\\\\?\\pci#zvusbfs#bus" + bus + "#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}", true});
        }
        tree.Devices.push_back({camera.DevicePath, camera.DriverKey, controllers[camera.Bus], camera.Ports, true, camera.HardwareId});
    }
}

USB_TREE SimulatedTree() {
    USB_TREE tree;
    for (const ZvSim::U3V_HOST_CONTROLLER& controller : ZvSim::U3VHostControllers())
        tree.Controllers.push_back(
            {controller.DriverKey, controller.Description, controller.HardwareId, controller.DevicePath, controller.Openable});
    for (const auto& camera : ZvSim::U3VCameras()) {
        if (!camera->IsConnected()) continue;
        const ZvSim::U3V_LOCATION location = camera->Location();
        tree.Devices.push_back({camera->DevicePath(), camera->DriverKey(), location.Controller, location.Ports, true});
    }
    // Comes last because simulated cameras carry controller indexes of their own, which hold only
    // while the simulated controllers head the list.
    AddUsbfsCameras(tree);
    return tree;
}

class CSimUsbBus : public IUsbBus {
public:
    std::unique_ptr<IDeviceInfoSet> GetClassDevs(const std::string& interfaceClassGuid) override {
        // The temporary bus ends with this statement, but the returned set shares ownership of its
        // tree and goes on showing the state at this query.
        return CTreeUsbBus(SimulatedTree()).GetClassDevs(interfaceClassGuid);
    }
    std::unique_ptr<IHubNode> Open(const std::string& path) override { return CTreeUsbBus(SimulatedTree()).Open(path); }
};

// Not owned: an installed bus must outlive its use, and null selects the default.
std::atomic<IUsbBus*> g_installed{nullptr};

}  // namespace

// Registers the driver before handing out a bus; LoadDriver does its work once, so repeated calls
// are harmless.
IUsbBus& UsbBus() {
    LoadDriver();
    static CSimUsbBus simulated;
    IUsbBus* installed = g_installed.load();
    return installed != nullptr ? *installed : simulated;
}

// Passing null brings the default bus back.
void SetUsbBus(IUsbBus* bus) { g_installed = bus; }

}  // namespace ZvU3VDriver
