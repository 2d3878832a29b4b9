/*
 * Produces the list of USB3 Vision cameras on this machine. The driver's devices are listed first,
 * then sorted by host controller and hub port, and finally each one is opened to read its
 * descriptor strings. Failures are kept local where possible: an unreadable controller or camera
 * is skipped, and an incomplete sort gives way to the driver's order. Driver keys tie the steps
 * together, since they link a device to its controller and to its port.
 */
#include "U3VEnumerator.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "ControlEndpoint.h"
#include "Errors/TLException.h"
#include "Interface/InterfaceInfo.h"
#include "USBAPI.h"
#include "WinDeviceDetector.h"
#include "WinUSBEnumerator.h"
#include "gentl/GenTL.h"
#include "os/Trace.h"
#include "u3vdriver/UsbBus.h"

namespace GenICam {
namespace U3V {

namespace {

// Counts tries, not repeats: the second failure is final.
constexpr int STRING_READ_ATTEMPTS = 2;

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// "PCI\VEN_1234&DEV_00AB&REV_01" yields 0x1234 and 0x00AB. Unless both numbers are found the
// record keeps its ids, so a controller on another bus is no error.
void ParsePciIds(const std::string& hardwareId, Client::IF_INFO_RECORD& record) {
    unsigned vendor = 0;
    unsigned device = 0;
    if (std::sscanf(hardwareId.c_str(), "PCI\\VEN_%X&DEV_%X&", &vendor, &device) == 2) {
        record.pciVendorId = static_cast<uint16_t>(vendor);
        record.pciDeviceId = static_cast<uint16_t>(device);
    }
}

std::vector<Client::CInterfaceInfo> ListHostControllers() {
    std::vector<Client::CInterfaceInfo> controllers;
    try {
        Client::CWinDeviceDetector detector(ZvU3VDriver::GUID_DEVINTERFACE_USB_HOST_CONTROLLER);
        const int count = detector.GetDeviceCount();
        for (int i = 0; i < count; ++i) {
            // One try block per controller, so that a failed read costs only that controller and
            // the loop goes on.
            try {
                Client::IF_INFO_RECORD record;
                record.displayName = detector.GetRegistryProperty(i, ZvU3VDriver::SPDRP_DEVICEDESC);
                // The driver key serves as the id; __OrderByHubPorts looks for it among the
                // ancestors of each camera.
                record.id = detector.GetRegistryProperty(i, ZvU3VDriver::SPDRP_DRIVER);
                try {
                    ParsePciIds(detector.GetRegistryProperty(i, ZvU3VDriver::SPDRP_HARDWAREID), record);
                } catch (const Client::CTLException&) {
                    // Without a hardware id the controller still orders its devices.
                }
                record.path = detector.GetSymbolPath(i);
                controllers.emplace_back(record);
            } catch (const Client::CTLException&) {
                // A controller that cannot be read is skipped.
            }
        }
    } catch (const Client::CTLException&) {
        // Without a controller list nothing can be sorted, and __OrderByHubPorts then returns the
        // devices in the driver's order.
        controllers.clear();
    }
    return controllers;
}

}  // namespace

std::vector<U3V_DEVICE_PATH> CU3VEnumerator::__ListDriverDevices() {
    std::vector<U3V_DEVICE_PATH> devices;
    try {
        Client::CWinDeviceDetector detector(ZvU3VDriver::GUID_DEVINTERFACE_U3V_DRIVER);
        const int count = detector.GetDeviceCount();
        for (int i = 0; i < count; ++i) {
            U3V_DEVICE_PATH device;
            try {
                device.devicePath = detector.GetSymbolPath(i);
            } catch (const Client::CTLException&) {
                // A device without a path could not be opened later, so it is left out.
                continue;
            }
            device.ancestorDriverKeys = detector.GetAncestorProperty(i, ZvU3VDriver::CM_DRP_DRIVER);
            try {
                device.driverKey = detector.GetRegistryProperty(i, ZvU3VDriver::SPDRP_DRIVER);
            } catch (const Client::CTLException&) {
                // The device stays listed without a key of its own and can still be matched to a
                // port through its ancestors' keys.
                device.driverKey = "DefaultKey";
            }
            devices.push_back(device);
        }
    } catch (const Client::CTLException&) {
        // Reached by a throw outside the two inner blocks; devices collected up to then are
        // dropped as well.
        devices.clear();
    }
    return devices;
}

// For each controller, collects the devices below it and then puts them in the order in which the
// controller's driver keys are enumerated. Works on indices into one copy, so that the controller
// ids stay with the devices whichever list is returned.
std::vector<U3V_DEVICE_PATH> CU3VEnumerator::__OrderByHubPorts(const std::vector<U3V_DEVICE_PATH>& devices) {
    std::vector<U3V_DEVICE_PATH> all = devices;
    std::vector<U3V_DEVICE_PATH> ordered;
    for (const Client::CInterfaceInfo& controller : ListHostControllers()) {
        const Client::IF_INFO_RECORD& record = controller.GetRecord();
        std::vector<size_t> under;
        for (size_t i = 0; i < all.size(); ++i) {
            if (!Contains(all[i].ancestorDriverKeys, record.id)) continue;
            // Written to the full list before any sorting, so the ids survive even when the sorted
            // list is discarded.
            all[i].hostControllerVendorId = record.pciVendorId;
            all[i].hostControllerDeviceId = record.pciDeviceId;
            under.push_back(i);
        }
        // Saves walking the hubs of a controller that has no camera below it.
        if (under.empty()) continue;
        try {
            // Gathered separately and appended only once complete, so an exception halfway through
            // adds none of this controller's devices.
            std::vector<U3V_DEVICE_PATH> byPort;
            for (const std::string& key : Client::CWinUSBEnumerator(record.path).GetDeviceDriverKeys()) {
                // A port's key may belong to the camera's own node or to a node above it, so both
                // are compared.
                const auto match = std::find_if(under.begin(), under.end(), [&](size_t i) {
                    return all[i].driverKey == key || Contains(all[i].ancestorDriverKeys, key);
                });
                if (match == under.end()) continue;
                byPort.push_back(all[*match]);
                under.erase(match);  // a device is listed once, however many keys lead to it
            }
            ordered.insert(ordered.end(), byPort.begin(), byPort.end());
        } catch (const Client::CTLException&) {
            // This controller adds nothing; the count check below falls back to the driver's order.
        }
    }
    // Sorting must not lose a camera. If three devices came in and only two were matched to ports,
    // all three are returned in the driver's order.
    return ordered.size() == all.size() ? ordered : all;
}

namespace {

// The camera opened to read what it is. One that another program holds, or whose node the user
// may not open, is still read, through a handle that only reads descriptors, and listed as busy or
// without access so that its open can say why it fails.
std::unique_ptr<USB::CUSBAPI> OpenToIdentify(const std::string& devicePath, int32_t& accessStatus) {
    try {
        return std::make_unique<USB::CUSBAPI>(devicePath);
    } catch (const Client::CTLException& refused) {
        // These two refusals still prove that a camera is there. Any other error is passed on, and
        // UpdateDeviceList then leaves the device out.
        if (refused.code() == GC_ERR_RESOURCE_IN_USE)
            accessStatus = DEVICE_ACCESS_STATUS_BUSY;
        else if (refused.code() == GC_ERR_ACCESS_DENIED)
            accessStatus = DEVICE_ACCESS_STATUS_NOACCESS;
        else
            throw;
        return std::make_unique<USB::CUSBAPI>(devicePath, USB::CSystemAPI::QUERY_ACCESS);
    }
}

}  // namespace

std::shared_ptr<Client::CDeviceInfo> CU3VEnumerator::__RetriveOneDeviceInfo(const U3V_DEVICE_PATH& device) {
    // Stays unknown when the normal open succeeds; OpenToIdentify changes it only for a camera
    // that is in use or denied.
    int32_t accessStatus = DEVICE_ACCESS_STATUS_UNKNOWN;
    const std::unique_ptr<USB::CUSBAPI> opened = OpenToIdentify(device.devicePath, accessStatus);
    USB::CUSBAPI& usb = *opened;
    if (!usb.IsU3VDevice()) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Not a USB3 Vision Device");
    const std::shared_ptr<USB::CControlEndpoint> control = usb.GetControlEndpoint();
    if (!control) THROW_TL_EXCEPTION(GC_ERR_ERROR, "No device control endpoint found");
    const std::shared_ptr<USB::_USB_VISION_DEVICE_INFO> strings = usb.GetDeviceInfoDescriptor();
    // The first failure recovers the device and reads again; the second recovers it and passes the
    // error on. The loop has no other exit than the return or that throw.
    for (int failures = 0;;) {
        try {
            // Created anew for each try, so strings from a failed read never mix with those of the
            // next.
            Client::U3V_DEVICE_INFO info;
            info.vendorName = control->GetStringDescriptor(strings->iVendorName);
            info.modelName = control->GetStringDescriptor(strings->iModelName);
            info.deviceVersion = control->GetStringDescriptor(strings->iDeviceVersion);
            info.userDefinedName = control->GetStringDescriptor(strings->iUserDefinedName);
            info.serialNumber = control->GetStringDescriptor(strings->iSerialNumber);
            // Model "CamA" with serial "123" gives "CamA(123)". Two cameras with equal model and
            // serial get the same id, and only the device path tells them apart.
            info.deviceID = info.modelName + "(" + info.serialNumber + ")";
            info.displayName = info.deviceID;
            info.devicePath = device.devicePath;
            info.hostControllerVendorId = device.hostControllerVendorId;
            info.hostControllerDeviceId = device.hostControllerDeviceId;
            info.accessStatus = accessStatus;
            return std::make_shared<Client::CDeviceInfo>(info);
        } catch (const Client::CTLException&) {
            usb.RecoverDevice();
            if (++failures >= STRING_READ_ATTEMPTS) throw;
        }
    }
}

DEVICE_INFO_LIST CU3VEnumerator::UpdateDeviceList() {
    DEVICE_INFO_LIST list;
    for (const U3V_DEVICE_PATH& device : __OrderByHubPorts(__ListDriverDevices())) {
        // One try block per camera: a device that cannot be read is traced and left out, and the
        // rest are still listed.
        try {
            list.push_back(__RetriveOneDeviceInfo(device));
        } catch (const std::exception& unread) {
            VxTRACE("U3VEnumerator", __LINE__, "USB3 Vision device %s left out: %s", device.devicePath.c_str(),
                    unread.what());
        }
    }
    // The stored list is replaced only after each device has been tried, so it is never half
    // filled by this method.
    m_devices = list;
    return list;
}

}  // namespace U3V
}  // namespace GenICam
