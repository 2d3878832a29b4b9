/*
 * Compares camera records and answers information queries about one of them. The comparison
 * decides whether CDevice::SetDeviceInfo takes over a new record and refreshes its registers.
 */
#include "DeviceInfo.h"

#include "Errors/TLException.h"
#include "GVTLInfo.h"
#include "Module/Helper.h"

namespace GenICam {
namespace Client {

// Model, serial number and version are not compared, so a record that differs in its version alone
// counts as equal.
bool CDeviceInfo::operator==(const CDeviceInfo& other) const {
    return GetID() == other.GetID() && GetUserDefinedName() == other.GetUserDefinedName() &&
           GetIP() == other.GetIP() && GetGateway() == other.GetGateway() &&
           GetSubnetMask() == other.GetSubnetMask() && GetAccessStatus() == other.GetAccessStatus();
}

// The access status is loaded at the time of the call, so a change made through an open device
// that shares the record shows up here.
void CDeviceInfo::GetInfo(DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const {
    switch (iInfoCmd) {
        case DEVICE_INFO_ID: return Helper::SetReturnParam(pBuffer, piSize, piType, GetID());
        case DEVICE_INFO_VENDOR: return Helper::SetReturnParam(pBuffer, piSize, piType, GetVendorName());
        case DEVICE_INFO_MODEL: return Helper::SetReturnParam(pBuffer, piSize, piType, GetModelName());
        case DEVICE_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLType());
        case DEVICE_INFO_DISPLAYNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, GetDisplayName());
        case DEVICE_INFO_ACCESS_STATUS:
            return Helper::SetReturnParam(pBuffer, piSize, piType, static_cast<int32_t>(GetAccessStatus()));
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "INFO ID %ld is out of range", iInfoCmd);
    }
}

}  // namespace Client
}  // namespace GenICam
