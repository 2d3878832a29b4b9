// Readers of the common feature records over an interface's own node map.
#pragma once

#include <cstdint>
#include <vector>

#include "TLClassInfo/InformationRecords.h"

class IFeatureControl;

// "InterfaceDescription"; never throws.
COMMON_INTERFACE_INFO ReadCommonInterfaceInfo(IFeatureControl& control);
// One record per "DeviceSelector" index; an error of the walk shortens the list, never throws.
std::vector<COMMON_DEVICE_INFO> ReadAllCommonDeviceInfo(IFeatureControl& control);
// Throws when "DeviceSelector" cannot be set; a feature that fails only clears its flag.
COMMON_DEVICE_INFO ReadCommonDeviceInfo(IFeatureControl& control, uint32_t index);
