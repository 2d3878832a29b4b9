#include "UsbfsBus.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "UsbfsDeviceLink.h"
#include "os/Trace.h"
#include "os/Win32.h"

namespace ZvU3VDriver {

namespace {

constexpr uint8_t MISC_CLASS = 0xEF;
constexpr uint8_t U3V_SUBCLASS = 0x05;
constexpr int MAX_PORT_DEPTH = 7;
constexpr const char* PATH_MARK = "#zvusbfs-";

bool HasU3VInterface(libusb_device* device) {
    libusb_config_descriptor* configuration = nullptr;
    if (libusb_get_active_config_descriptor(device, &configuration) != LIBUSB_SUCCESS) return false;
    bool found = false;
    for (int i = 0; i < configuration->bNumInterfaces && !found; ++i) {
        const libusb_interface& alternates = configuration->interface[i];
        for (int a = 0; a < alternates.num_altsetting && !found; ++a)
            found = alternates.altsetting[a].bInterfaceClass == MISC_CLASS &&
                    alternates.altsetting[a].bInterfaceSubClass == U3V_SUBCLASS;
    }
    libusb_free_config_descriptor(configuration);
    return found;
}

std::string ChainText(const std::vector<uint8_t>& ports) {
    std::string text;
    for (uint8_t port : ports) text += (text.empty() ? "" : ".") + std::to_string(port);
    return text;
}

// The usbfs node a camera is opened through; a node the process may not open is left out.
bool MayOpen(libusb_device* device) {
    char node[64];
    std::snprintf(node, sizeof(node), "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    if (access(node, R_OK | W_OK) == 0) return true;
    VxTRACE("UsbfsBus", __LINE__, "USB3 Vision camera %s left out: no access", node);
    return false;
}

bool Describe(libusb_device* device, USBFS_CAMERA& camera) {
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS || !HasU3VInterface(device)) return false;
    uint8_t ports[MAX_PORT_DEPTH];
    const int depth = libusb_get_port_numbers(device, ports, MAX_PORT_DEPTH);
    if (depth <= 0 || !MayOpen(device)) return false;
    camera.Bus = libusb_get_bus_number(device);
    camera.Ports.assign(ports, ports + depth);
    const std::string place = std::to_string(camera.Bus) + "-" + ChainText(camera.Ports);
    char text[128];
    std::snprintf(text, sizeof(text), "\\\\?\\usb#vid_%04x&pid_%04x", descriptor.idVendor, descriptor.idProduct);
    camera.DevicePath = text + std::string(PATH_MARK) + place + "#" + ZvSim::U3VDriverClassGuid();
    camera.DriverKey = "{36fc9e60-c465-11cf-8056-444553540000}\\zvusbfs-" + place;
    std::snprintf(text, sizeof(text), "USB\\VID_%04X&PID_%04X", descriptor.idVendor, descriptor.idProduct);
    camera.HardwareId = text;
    return true;
}

// Calls the visitor with each camera and its libusb device until it returns true.
template <typename VISIT>
void ForEachCamera(CUsbfsContext& context, VISIT visit) {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context.Context(), &list);
    for (ssize_t i = 0; i < count; ++i) {
        USBFS_CAMERA camera;
        if (Describe(list[i], camera) && visit(camera, list[i])) break;
    }
    if (count >= 0) libusb_free_device_list(list, 1);
}

}  // namespace

std::vector<USBFS_CAMERA> UsbfsCameras() {
    std::vector<USBFS_CAMERA> cameras;
    CUsbfsContext* context = CUsbfsContext::Get();
    if (context == nullptr) return cameras;
    ForEachCamera(*context, [&](const USBFS_CAMERA& camera, libusb_device*) {
        cameras.push_back(camera);
        return false;
    });
    std::sort(cameras.begin(), cameras.end(), [](const USBFS_CAMERA& a, const USBFS_CAMERA& b) {
        return std::tie(a.Bus, a.Ports) < std::tie(b.Bus, b.Ports);
    });
    return cameras;
}

bool IsUsbfsPath(const std::string& devicePath) { return devicePath.find(PATH_MARK) != std::string::npos; }

std::shared_ptr<IDeviceLink> OpenUsbfsCamera(const std::string& devicePath) {
    CUsbfsContext* context = CUsbfsContext::Get();
    std::shared_ptr<IDeviceLink> link;
    DWORD error = ZvOS::ERROR_FILE_NOT_FOUND;
    if (context != nullptr) {
        ForEachCamera(*context, [&](const USBFS_CAMERA& camera, libusb_device* device) {
            if (camera.DevicePath != devicePath) return false;
            try {
                link = std::make_shared<CUsbfsDeviceLink>(*context, device);
            } catch (DWORD refused) {
                error = refused;
            }
            return true;
        });
    }
    if (!link) ZvOS::SetLastError(error);
    return link;
}

}  // namespace ZvU3VDriver
