// USB descriptors of a simulated USB3 Vision camera.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/U3VSim.h"

namespace ZvSim {

// String descriptor indexes the device info descriptor names.
enum STRING_INDEX : uint8_t {
    STRING_VENDOR = 1,
    STRING_MODEL = 2,
    STRING_SERIAL = 3,
    STRING_GUID = 4,
    STRING_FAMILY = 5,
    STRING_VERSION = 6,
    STRING_MANUFACTURER_INFO = 7,
    STRING_USER_NAME = 8,
};

std::vector<uint8_t> BuildDeviceDescriptor(const U3V_USB_IDENTITY& usb);
std::vector<uint8_t> BuildConfigurationDescriptor(const U3V_USB_IDENTITY& usb);
// Index 0 gives the language list; an unknown index gives an empty vector.
std::vector<uint8_t> BuildStringDescriptor(uint8_t index, const CAMERA_IDENTITY& identity,
                                           const std::string& userName);
std::vector<uint8_t> EncodeStringDescriptor(const std::string& text);

}  // namespace ZvSim
