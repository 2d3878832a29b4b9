/*
 * Checks a module record and builds the matching device object from it, passing the attachments on
 * by reference to their data rather than as pointers inside the record.
 */
#include "TLClassMain/DeviceFactory.h"

#include "TLClassMain/GevDevice.h"
#include "TLClassMain/ZvException.h"

std::shared_ptr<IDevice> CDeviceFactory::CreateDevice(const CGenTLLib* lib, const std::shared_ptr<IInterface>& parent,
                                                      IF_HANDLE interfaceHandle, DEVICE_MODULE_INFO info) {
    const COMMON_DEVICE_INFO* common = info.Common;
    if (!common) {
        throw CUnexpectedError("Invalid parameter", __FILE__, __LINE__, "CDeviceFactory::CreateDevice");
    }
    const GEV_DEV_INFO* gev = dynamic_cast<const GEV_DEV_INFO*>(info.Special);
    if (info.TLType == "GEV" && !gev) {
        throw CUnexpectedError("Invalid parameter", __FILE__, __LINE__, "CDeviceFactory::CreateDevice");
    }
    // info is this function's own copy, so the caller's record keeps its pointers; common and gev
    // were fetched beforehand and stay usable.
    info.Common = nullptr;
    info.Special = nullptr;
    if (info.TLType == "GEV") {
        return std::make_shared<CGevDevice>(lib, parent, interfaceHandle, info, *common, *gev);
    }
    return std::make_shared<CDevice>(lib, parent, interfaceHandle, info, *common);
}
