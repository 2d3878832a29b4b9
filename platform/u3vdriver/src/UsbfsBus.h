// USB3 Vision cameras on the machine's own USB bus, reached through usbfs with libusb. They are
// listed beside the simulated cameras and opened through the same driver paths.
//
// ZV_U3V_USB=0 turns the backend off, ZV_U3V_USB=1 turns it on; unset, it is on when
// /dev/bus/usb exists. A machine without USB lists none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DeviceLink.h"
#include "U3VLayout.h"

namespace ZvU3VDriver {

struct USBFS_CAMERA {
    std::string DevicePath;
    std::string DriverKey;
    std::string HardwareId;
    uint8_t Bus = 0;
    std::vector<uint8_t> Ports;  // root hub port, then the port of each hub below
    std::vector<U3V_INTERFACE> Interfaces;
};

// The cameras present now, in bus and port order, also those whose node the user may not open.
// A camera whose descriptors make no sense is left out, with a debug line that names it.
std::vector<USBFS_CAMERA> UsbfsCameras();
// True when the path names a camera of this backend (present or not).
bool IsUsbfsPath(const std::string& devicePath);
// A link to the camera of this path; null with the system error code set and, where the code
// does not say it all, the failure in words. A claiming link takes the camera for this process
// (the links of one process share one claim); one that does not claim only reads descriptors,
// also of a camera that another program holds, and from sysfs those of a camera whose node the
// user may not open.
std::shared_ptr<IDeviceLink> OpenUsbfsCamera(const std::string& devicePath, bool claim, std::string& failure);

}  // namespace ZvU3VDriver
