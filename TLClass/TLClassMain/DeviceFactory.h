// Makes the device object that fits a module record: GigE records become CGevDevice.
#pragma once

#include <memory>

#include "TLClassMain/IDevice.h"

class CDeviceFactory {
public:
    // The record's Common attachment is required, and for "GEV" records a GEV_DEV_INFO Special one.
    static std::shared_ptr<IDevice> CreateDevice(const CGenTLLib* lib, const std::shared_ptr<IInterface>& parent,
                                                 IF_HANDLE interfaceHandle, DEVICE_MODULE_INFO info);
};
