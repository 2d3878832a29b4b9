// The process-wide set of simulated USB3 Vision cameras, shared by every module that
// loads this library.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "sim/U3VSim.h"

namespace ZvSim {

namespace {

constexpr int MAX_DEFAULT_CAMERAS = 64;

// The lock guards both lists. It does not cover the cameras themselves, which look after their own
// state.
struct REGISTRY {
    std::mutex Lock;
    std::vector<std::shared_ptr<CU3VSimDevice>> Cameras;
    std::vector<U3V_HOST_CONTROLLER> Controllers;
};

U3V_HOST_CONTROLLER DefaultController() {
    U3V_HOST_CONTROLLER controller;
    controller.DriverKey = "{36fc9e60-c465-11cf-8056-444553540000}\\0000";
    controller.Description = "Simulated USB 3.0 eXtensible Host Controller";
    controller.HardwareId = "PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10";
    controller.DevicePath = "\\\\?\\pci#ven_8086&dev_a36d#zvsim0#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
    return controller;
}

std::shared_ptr<CU3VSimDevice> MakeCamera(const CAMERA_IDENTITY& identity, uint8_t rootPort) {
    auto camera = std::make_shared<CU3VSimDevice>(identity);
    U3V_LOCATION location;
    location.Ports = {rootPort};
    camera->SetLocation(location);
    return camera;
}

// Built on first use, which the language makes safe for concurrent callers. The object is never
// deleted, so no camera is torn down by static destruction at process exit, when its threads could
// no longer be joined reliably.
REGISTRY& Registry() {
    static REGISTRY* registry = [] {
        auto* created = new REGISTRY;
        created->Controllers.push_back(DefaultController());
        const char* text = std::getenv("ZV_SIM_U3V");
        // Text that is not a number counts as 0, a negative number adds no camera because the loop
        // does not run, and 100 is cut to 64.
        const int count = text != nullptr ? std::min(std::atoi(text), MAX_DEFAULT_CAMERAS) : 0;
        for (int i = 0; i < count; ++i) {
            CAMERA_IDENTITY identity;
            char serial[16];
            // The first camera is SIM0001 on root port 1, the second SIM0002 on port 2, and so on.
            std::snprintf(serial, sizeof(serial), "SIM%04d", i + 1);
            identity.SerialNumber = serial;
            created->Cameras.push_back(MakeCamera(identity, static_cast<uint8_t>(i + 1)));
        }
        return created;
    }();
    return *registry;
}

// Returns one more than the highest root port in use on the first controller, or 1 if there is
// none. Gaps are not filled: with ports 1 and 3 taken the answer is 4.
uint8_t FreeRootPort(const std::vector<std::shared_ptr<CU3VSimDevice>>& cameras) {
    uint8_t port = 1;
    for (const auto& camera : cameras) {
        const U3V_LOCATION location = camera->Location();
        if (location.Controller == 0 && !location.Ports.empty()) port = std::max<uint8_t>(port, location.Ports[0] + 1);
    }
    return port;
}

}  // namespace

size_t U3VCameraCount() {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    return Registry().Cameras.size();
}

std::shared_ptr<CU3VSimDevice> U3VCamera(size_t index) {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // An index past the end gives null, which a caller can meet when a camera is removed after it
    // asked for the count.
    return index < Registry().Cameras.size() ? Registry().Cameras[index] : nullptr;
}

std::shared_ptr<CU3VSimDevice> U3VAddCamera(const CAMERA_IDENTITY& identity) {
    // Held from choosing the port to adding the camera, so two concurrent calls cannot pick the
    // same port.
    std::lock_guard<std::mutex> guard(Registry().Lock);
    auto camera = MakeCamera(identity, FreeRootPort(Registry().Cameras));
    Registry().Cameras.push_back(camera);
    return camera;
}

void U3VRemoveCamera(const std::shared_ptr<CU3VSimDevice>& camera) {
    // Unplugged before the registry is locked, so its outstanding requests end without holding up
    // other callers. Whoever still holds the pointer keeps a disconnected camera, not a dangling
    // one.
    if (camera) camera->Unplug();
    std::lock_guard<std::mutex> guard(Registry().Lock);
    auto& cameras = Registry().Cameras;
    cameras.erase(std::remove(cameras.begin(), cameras.end(), camera), cameras.end());
}

void U3VRemoveAllCameras() {
    std::vector<std::shared_ptr<CU3VSimDevice>> removed;
    {
        std::lock_guard<std::mutex> guard(Registry().Lock);
        // The list is emptied under the lock and the cameras are unplugged after it, so a
        // completion that runs meanwhile may call the registry.
        removed.swap(Registry().Cameras);
    }
    for (const auto& camera : removed) camera->Unplug();
}

std::vector<std::shared_ptr<CU3VSimDevice>> U3VCameras() {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // A copy, so the caller can walk it without the lock and its cameras stay alive meanwhile.
    return Registry().Cameras;
}

std::shared_ptr<CU3VSimDevice> U3VFindCamera(const std::string& devicePath) {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // The comparison is exact, including upper and lower case.
    for (const auto& camera : Registry().Cameras)
        if (camera->DevicePath() == devicePath) return camera;
    return nullptr;
}

std::vector<U3V_HOST_CONTROLLER> U3VHostControllers() {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    return Registry().Controllers;
}

void U3VSetHostControllers(const std::vector<U3V_HOST_CONTROLLER>& controllers) {
    std::lock_guard<std::mutex> guard(Registry().Lock);
    Registry().Controllers = controllers;
}

// The device path ends with this text, and MakeDriverKey repeats it as a literal, so a change has
// to be made in both places.
const char* U3VDriverClassGuid() { return "{1a715c74-7e4e-4a29-8e25-41f449eebca3}"; }

}  // namespace ZvSim
