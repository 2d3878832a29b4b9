#include "UsbfsBus.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <tuple>

#include "UsbfsAttributeLink.h"
#include "UsbfsDeviceLink.h"
#include "os/Trace.h"
#include "os/Win32.h"
#include "u3vdriver/U3VDriver.h"

namespace ZvU3VDriver {

namespace {

constexpr int MAX_PORT_DEPTH = 7;
constexpr const char* PATH_MARK = "#zvusbfs-";

std::string ChainText(const std::vector<uint8_t>& ports) {
    std::string text;
    for (uint8_t port : ports) text += (text.empty() ? "" : ".") + std::to_string(port);
    return text;
}

// The usbfs node a camera is opened through.
std::string NodeOf(libusb_device* device) {
    char node[64];
    std::snprintf(node, sizeof(node), "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(device),
                  libusb_get_device_address(device));
    return node;
}

// Where the kernel shows every user the device's descriptors and strings.
std::string SysfsFolder(const USBFS_CAMERA& camera) {
    return "/sys/bus/usb/devices/" + std::to_string(camera.Bus) + "-" + ChainText(camera.Ports);
}

std::string DescribeOpenFailure(DWORD error, libusb_device* device) {
    switch (error) {
        case ZvOS::ERROR_BUSY: return "the camera is in use by another program";
        case ZvOS::ERROR_ACCESS_DENIED:
            return "no permission to open " + NodeOf(device) +
                   "; a udev rule must give this user access to the camera (README: USB3 Vision cameras on the USB bus)";
        default: return std::string();
    }
}

// The layout of the device's active configuration, from the descriptors the kernel read of it.
U3V_LAYOUT ReadLayout(const std::string& sysfsFolder) {
    std::ifstream file(sysfsFolder + "/descriptors", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::ifstream value(sysfsFolder + "/bConfigurationValue");
    unsigned active = 0;  // unconfigured
    value >> active;
    return ReadU3VLayout(bytes.data(), bytes.size(), static_cast<uint8_t>(active));
}

// A device of the class every USB3 Vision camera declares (miscellaneous, interface association):
// one whose configuration breaks before its first interface may be a camera all the same.
bool DeclaresAssociations(const libusb_device_descriptor& descriptor) {
    return descriptor.bDeviceClass == 0xEF && descriptor.bDeviceSubClass == 0x02 && descriptor.bDeviceProtocol == 0x01;
}

// Cameras whose descriptors make no sense, by their place on the bus and their address there (a
// camera plugged in again gets a new one): why, in words.
using LEFT_OUT = std::map<std::pair<std::string, uint8_t>, std::string>;

// False for a device that is no USB3 Vision camera, or whose descriptors make no sense; a device
// that calls itself one is then noted in `leftOut` when given.
bool Describe(libusb_device* device, USBFS_CAMERA& camera, LEFT_OUT* leftOut) {
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) return false;
    uint8_t ports[MAX_PORT_DEPTH];
    const int depth = libusb_get_port_numbers(device, ports, MAX_PORT_DEPTH);
    if (depth <= 0) return false;
    camera.Bus = libusb_get_bus_number(device);
    camera.Ports.assign(ports, ports + depth);
    const std::string place = std::to_string(camera.Bus) + "-" + ChainText(camera.Ports);
    const U3V_LAYOUT layout = ReadLayout(SysfsFolder(camera));
    if (!layout.Fault.empty()) {
        char text[64];
        std::snprintf(text, sizeof(text), "(VID_%04X&PID_%04X) left out: ", descriptor.idVendor, descriptor.idProduct);
        const bool mayBeCamera = layout.NamesU3V || (!layout.ReachedInterface && DeclaresAssociations(descriptor));
        if (leftOut != nullptr && mayBeCamera)
            (*leftOut)[{place, libusb_get_device_address(device)}] = text + layout.Fault;
        return false;
    }
    if (layout.Interfaces.empty()) return false;
    camera.Interfaces = layout.Interfaces;
    char text[128];
    std::snprintf(text, sizeof(text), "\\\\?\\usb#vid_%04x&pid_%04x", descriptor.idVendor, descriptor.idProduct);
    camera.DevicePath = text + std::string(PATH_MARK) + place + "#" + ZvSim::U3VDriverClassGuid();
    camera.DriverKey = "{36fc9e60-c465-11cf-8056-444553540000}\\zvusbfs-" + place;
    std::snprintf(text, sizeof(text), "USB\\VID_%04X&PID_%04X", descriptor.idVendor, descriptor.idProduct);
    camera.HardwareId = text;
    return true;
}

std::mutex& LinksLock() {
    static std::mutex lock;
    return lock;
}

// The process's claiming link to the device, or a new link. The kernel lets one handle claim an
// interface; the driver's handles on one camera, as on Windows, share it. A camera whose node the
// user may not open is still read, from sysfs, by a link that does not claim.
std::shared_ptr<IDeviceLink> HeldOrNewLink(CUsbfsContext& context, libusb_device* device, const USBFS_CAMERA& camera,
                                           bool claim) {
    static std::map<libusb_device*, std::weak_ptr<IDeviceLink>> held;  // a live link keeps its device's address
    std::lock_guard<std::mutex> guard(LinksLock());
    for (auto it = held.begin(); it != held.end();) it = it->second.expired() ? held.erase(it) : std::next(it);
    const auto found = held.find(device);
    if (found != held.end()) return found->second.lock();
    CUsbfsDeviceLink* opened = nullptr;
    try {
        opened = new CUsbfsDeviceLink(context, device, camera.Interfaces, claim);
    } catch (DWORD refused) {
        if (claim || refused != ZvOS::ERROR_ACCESS_DENIED) throw;
        return std::make_shared<CUsbfsAttributeLink>(SysfsFolder(camera));
    }
    // A link ends under the lock: no open finds the claim of a link that expired still taken.
    std::shared_ptr<IDeviceLink> link(opened, [](CUsbfsDeviceLink* ended) {
        std::lock_guard<std::mutex> ending(LinksLock());
        delete ended;
    });
    if (claim) held[device] = link;
    return link;
}

// Calls the visitor with each camera and its libusb device until it returns true.
template <typename VISIT>
void ForEachCamera(CUsbfsContext& context, VISIT visit, LEFT_OUT* leftOut = nullptr) {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context.BeginListing(), &list);
    for (ssize_t i = 0; i < count; ++i) {
        USBFS_CAMERA camera;
        if (Describe(list[i], camera, leftOut) && visit(camera, list[i])) break;
    }
    if (count >= 0) libusb_free_device_list(list, 1);
    context.EndListing();
}

// One debug line for each camera left out, while it stays so: the bus is listed several times in
// one update of the device list.
void ReportLeftOut(const LEFT_OUT& leftOut) {
    static std::mutex lock;
    static LEFT_OUT reported;
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& camera : leftOut) {
        const auto earlier = reported.find(camera.first);
        if (earlier == reported.end() || earlier->second != camera.second)
            VxTRACE("UsbfsBus", __LINE__, "USB3 Vision camera %s %s", camera.first.first.c_str(), camera.second.c_str());
    }
    reported = leftOut;
}

}  // namespace

std::vector<USBFS_CAMERA> UsbfsCameras() {
    std::vector<USBFS_CAMERA> cameras;
    CUsbfsContext* context = CUsbfsContext::Get();
    if (context == nullptr) return cameras;
    LEFT_OUT leftOut;
    ForEachCamera(
        *context,
        [&](const USBFS_CAMERA& camera, libusb_device*) {
            cameras.push_back(camera);
            return false;
        },
        &leftOut);
    ReportLeftOut(leftOut);
    std::sort(cameras.begin(), cameras.end(), [](const USBFS_CAMERA& a, const USBFS_CAMERA& b) {
        return std::tie(a.Bus, a.Ports) < std::tie(b.Bus, b.Ports);
    });
    return cameras;
}

bool IsUsbfsPath(const std::string& devicePath) { return devicePath.find(PATH_MARK) != std::string::npos; }

std::shared_ptr<IDeviceLink> OpenUsbfsCamera(const std::string& devicePath, bool claim, std::string& failure) {
    CUsbfsContext* context = CUsbfsContext::Get();
    std::shared_ptr<IDeviceLink> link;
    DWORD error = ZvOS::ERROR_FILE_NOT_FOUND;
    if (context != nullptr) {
        // A node the process may not open is still tried: the refusal tells which node it is.
        ForEachCamera(*context, [&](const USBFS_CAMERA& camera, libusb_device* device) {
            if (camera.DevicePath != devicePath) return false;
            try {
                link = HeldOrNewLink(*context, device, camera, claim);
            } catch (DWORD refused) {
                error = refused;
                failure = DescribeOpenFailure(refused, device);
            }
            return true;
        });
    }
    if (!link) ZvOS::SetLastError(error);
    return link;
}

uint32_t StreamRequestLimit(const std::string& devicePath, uint32_t requestSize, uint32_t wanted) {
    CUsbfsContext* context = CUsbfsContext::Get();
    if (context == nullptr || !IsUsbfsPath(devicePath)) return wanted;
    return context->Budget().StreamRequests(context->Users(), requestSize, wanted);
}

uint32_t UsbfsShareGeneration() {
    CUsbfsContext* context = CUsbfsContext::Get();
    return context != nullptr ? context->Generation() : 0;
}

uint64_t UsbfsMemoryLimit() {
    CUsbfsContext* context = CUsbfsContext::Get();
    return context != nullptr ? context->Budget().Limit() : 0;
}

std::string UsbfsMemoryLimitText() {
    CUsbfsContext* context = CUsbfsContext::Get();
    return context != nullptr ? context->Budget().LimitText() : std::string();
}

bool UsbfsCompletionsLookedSince(std::chrono::steady_clock::time_point since) {
    CUsbfsContext* context = CUsbfsContext::Get();
    return context == nullptr || context->LookedSince(since);
}

}  // namespace ZvU3VDriver
