// A second process for the process-flag test: plugs in a simulated camera with the given serial
// number, opens it through the producer by its ID or by its device path, and prints the result code.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gentl/GenTL.h"
#include "sim/U3VSim.h"

namespace {

// The pointer type cannot be deduced from the arguments, so each caller names the GenTL type that
// belongs to the function.
template <typename T>
T Resolve(void* library, const char* name) {
    return reinterpret_cast<T>(dlsym(library, name));
}

}  // namespace

// Takes the library path, "id" or "path", and the serial number. Exit codes 2 to 5 mean that the
// helper could not get as far as the open; the open's own result is printed instead, so a refusal
// still exits with 0.
int main(int argc, char** argv) {
    if (argc != 4) return 2;
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = argv[3];
    const auto camera = ZvSim::U3VAddCamera(identity);
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 3;
    auto initLib = Resolve<PGCInitLib>(library, "GCInitLib");
    auto closeLib = Resolve<PGCCloseLib>(library, "GCCloseLib");
    auto tlOpen = Resolve<PTLOpen>(library, "TLOpen");
    auto updateInterfaces = Resolve<PTLUpdateInterfaceList>(library, "TLUpdateInterfaceList");
    auto openInterface = Resolve<PTLOpenInterface>(library, "TLOpenInterface");
    auto updateDevices = Resolve<PIFUpdateDeviceList>(library, "IFUpdateDeviceList");
    auto deviceID = Resolve<PIFGetDeviceID>(library, "IFGetDeviceID");
    auto openDevice = Resolve<PIFOpenDevice>(library, "IFOpenDevice");

    TL_HANDLE tl = nullptr;
    IF_HANDLE iface = nullptr;
    // The order is required: the library is initialised before the system opens, and each list is
    // updated before something in it is opened or asked for. The chain stops at the first failure.
    if (initLib() != GC_ERR_SUCCESS || tlOpen(&tl) != GC_ERR_SUCCESS ||
        updateInterfaces(tl, nullptr, 0) != GC_ERR_SUCCESS ||
        openInterface(tl, "VirtualKey", &iface) != GC_ERR_SUCCESS || updateDevices(iface, nullptr, 0) != GC_ERR_SUCCESS)
        return 4;
    std::string name;
    if (std::strcmp(argv[2], "path") == 0) {
        name = camera->DevicePath();
    } else {
        char id[256] = {};
        size_t size = sizeof(id);
        // Index 0 is the camera plugged in above.
        if (deviceID(iface, 0, id, &size) != GC_ERR_SUCCESS) return 5;
        name = id;
    }
    DEV_HANDLE device = nullptr;
    // The parent process reads this up to the newline, so nothing else may be printed before it.
    std::printf("%d\n", openDevice(iface, name.c_str(), DEVICE_ACCESS_CONTROL, &device));
    closeLib();
    return 0;
}
