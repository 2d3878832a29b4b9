// Matching of INF hardware ids against devices: whole ids, case ignored, so that
// "usb\vid_1234&pid_56" never matches a device of "usb\vid_1234&pid_5678".
#pragma once

#include <string>

#include "driverstore/DriverStore.h"

// The device's hardware-id list holds the id.
bool DeviceHasHardwareId(const ZvDriverStore::DEVICE_RECORD& device, const std::string& id);
// The instance id without its last component (the instance part) is the id.
bool InstanceIdOfHardwareId(const std::string& instanceId, const std::string& id);
