/*
 * Reads text features through an IFeatureControl into records, with one device record per selector
 * index.
 */
#include "TLClassInfo/CommonInfoReader.h"

#include "TLClassInfo/FeatureReading.h"

COMMON_INTERFACE_INFO ReadCommonInterfaceInfo(IFeatureControl& control) {
    COMMON_INTERFACE_INFO info;
    ReadStringFeature(control, "InterfaceDescription", info.InterfaceDescription, info.InterfaceDescriptionValid);
    return info;
}

COMMON_DEVICE_INFO ReadCommonDeviceInfo(IFeatureControl& control, uint32_t index) {
    // The three reads below refer to the device selected here, and the selector stays at index
    // afterwards.
    control.DoSetInt("DeviceSelector", index);
    COMMON_DEVICE_INFO info;
    ReadStringFeature(control, "DeviceVersion", info.DeviceVersion, info.DeviceVersionValid);
    ReadStringFeature(control, "DeviceSerialNumber", info.DeviceSerialNumber, info.DeviceSerialNumberValid);
    ReadStringFeature(control, "DeviceUserID", info.DeviceUserID, info.DeviceUserIDValid);
    return info;
}

std::vector<COMMON_DEVICE_INFO> ReadAllCommonDeviceInfo(IFeatureControl& control) {
    std::vector<COMMON_DEVICE_INFO> list;
    // A record is appended only once complete: if setting index 2 throws, records 0 and 1 remain.
    WalkSelector(control, "DeviceSelector", [&](uint32_t index) { list.push_back(ReadCommonDeviceInfo(control, index)); });
    return list;
}
