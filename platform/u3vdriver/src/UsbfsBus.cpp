#include "UsbfsBus.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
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
constexpr size_t DEVICE_DESCRIPTOR_SIZE = 18;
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

// Where the kernel shows every user each device's descriptors and strings.
constexpr const char* SYSFS_DEVICES = "/sys/bus/usb/devices/";

std::string SysfsFolder(const USBFS_CAMERA& camera) {
    return SYSFS_DEVICES + std::to_string(camera.Bus) + "-" + ChainText(camera.Ports);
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

// The descriptors the kernel read of the device: its device descriptor, then its configurations.
std::vector<uint8_t> ReadDescriptors(const std::string& sysfsFolder) {
    std::ifstream file(sysfsFolder + "/descriptors", std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

unsigned ReadNumber(const std::string& sysfsFolder, const char* attribute) {
    std::ifstream value(sysfsFolder + "/" + attribute);
    unsigned number = 0;
    value >> number;
    return number;
}

// The layout of the device's active configuration (none when unconfigured).
U3V_LAYOUT ReadLayout(const std::string& sysfsFolder, const std::vector<uint8_t>& descriptors) {
    const unsigned active = ReadNumber(sysfsFolder, "bConfigurationValue");
    return ReadU3VLayout(descriptors.data(), descriptors.size(), static_cast<uint8_t>(active));
}

// The serial number the kernel read of the device, where its device descriptor names one; only
// its printable characters, as a hostile device's string goes into a debug line.
std::string ReadSerial(const std::string& sysfsFolder, const std::vector<uint8_t>& descriptors) {
    constexpr size_t SERIAL_INDEX = 16;
    constexpr size_t MAX_SERIAL = 64;
    if (descriptors[SERIAL_INDEX] == 0) return std::string();
    std::ifstream file(sysfsFolder + "/serial");
    std::string serial;
    std::getline(file, serial);
    serial.erase(std::remove_if(serial.begin(), serial.end(), [](char c) { return c < 0x20 || c > 0x7E; }),
                 serial.end());
    return serial.substr(0, MAX_SERIAL);
}

// Cameras whose descriptors make no sense, by their place on the bus and their address there (a
// camera plugged in again gets a new one): why, in words.
using LEFT_OUT = std::map<std::pair<std::string, uint8_t>, std::string>;

// A device that names a USB3 Vision interface, or has the class every such camera declares
// (miscellaneous, interface association) and breaks before its first interface, may be a camera.
bool MayBeCamera(const std::vector<uint8_t>& descriptors, const U3V_LAYOUT& layout) {
    const uint8_t ASSOCIATION_CLASS[] = {0xEF, 0x02, 0x01};
    const bool associationClass = std::equal(std::begin(ASSOCIATION_CLASS), std::end(ASSOCIATION_CLASS),
                                             descriptors.begin() + 4);
    return layout.NamesU3V || (!layout.ReachedInterface && associationClass);
}

// Each device that may be a camera and whose descriptors make no sense, as sysfs shows it: also
// the ones libusb does not list at all (a configuration that gives no length of its own).
LEFT_OUT LeftOutDevices() {
    LEFT_OUT leftOut;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(SYSFS_DEVICES, error)) {
        const std::string place = entry.path().filename();
        // Interfaces ("2-1:1.0") and root hubs ("usb2") are no devices of their own here.
        if (place.find(':') != std::string::npos || place.find('-') == std::string::npos) continue;
        const std::vector<uint8_t> descriptors = ReadDescriptors(entry.path());
        if (descriptors.size() < DEVICE_DESCRIPTOR_SIZE) continue;  // nothing names it
        const U3V_LAYOUT layout = ReadLayout(entry.path(), descriptors);
        if (layout.Fault.empty() || !MayBeCamera(descriptors, layout)) continue;
        char ids[32];
        std::snprintf(ids, sizeof(ids), "(VID_%04X&PID_%04X", descriptors[8] | descriptors[9] << 8,
                      descriptors[10] | descriptors[11] << 8);
        const std::string serial = ReadSerial(entry.path(), descriptors);
        leftOut[{place, static_cast<uint8_t>(ReadNumber(entry.path(), "devnum"))}] =
            ids + (serial.empty() ? "" : ", serial " + serial) + ") left out: " + layout.Fault;
    }
    return leftOut;
}

// False for a device that is no USB3 Vision camera, or whose descriptors make no sense.
bool Describe(libusb_device* device, USBFS_CAMERA& camera) {
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) return false;
    uint8_t ports[MAX_PORT_DEPTH];
    const int depth = libusb_get_port_numbers(device, ports, MAX_PORT_DEPTH);
    if (depth <= 0) return false;
    camera.Bus = libusb_get_bus_number(device);
    camera.Ports.assign(ports, ports + depth);
    const std::string place = std::to_string(camera.Bus) + "-" + ChainText(camera.Ports);
    const std::string folder = SysfsFolder(camera);
    const U3V_LAYOUT layout = ReadLayout(folder, ReadDescriptors(folder));
    if (!layout.Fault.empty() || layout.Interfaces.empty()) return false;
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
void ForEachCamera(CUsbfsContext& context, VISIT visit) {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context.BeginListing(), &list);
    for (ssize_t i = 0; i < count; ++i) {
        USBFS_CAMERA camera;
        if (Describe(list[i], camera) && visit(camera, list[i])) break;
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
    ForEachCamera(*context, [&](const USBFS_CAMERA& camera, libusb_device*) {
        cameras.push_back(camera);
        return false;
    });
    ReportLeftOut(LeftOutDevices());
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
