// The bus of the simulated cameras: a fresh tree of what is plugged in at each query.
#include <atomic>

#include "sim/U3VSim.h"
#include "u3vdriver/U3VDriver.h"
#include "u3vdriver/UsbBus.h"

namespace ZvU3VDriver {

namespace {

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
    return tree;
}

class CSimUsbBus : public IUsbBus {
public:
    std::unique_ptr<IDeviceInfoSet> GetClassDevs(const std::string& interfaceClassGuid) override {
        return CTreeUsbBus(SimulatedTree()).GetClassDevs(interfaceClassGuid);
    }
    std::unique_ptr<IHubNode> Open(const std::string& path) override { return CTreeUsbBus(SimulatedTree()).Open(path); }
};

std::atomic<IUsbBus*> g_installed{nullptr};

}  // namespace

IUsbBus& UsbBus() {
    LoadDriver();
    static CSimUsbBus simulated;
    IUsbBus* installed = g_installed.load();
    return installed != nullptr ? *installed : simulated;
}

void SetUsbBus(IUsbBus* bus) { g_installed = bus; }

}  // namespace ZvU3VDriver
