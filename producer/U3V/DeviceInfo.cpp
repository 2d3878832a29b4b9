/*
 * Keeps the identity that the enumeration read from one camera and answers GenTL information
 * queries from it. The record is copied in at construction and no method here talks to the camera,
 * so the answers are a snapshot that may lag behind the device.
 */
#include "DeviceInfo.h"

#include "Errors/TLException.h"
#include "Module/Helper.h"

namespace GenICam {
namespace Client {

CDeviceInfo::CDeviceInfo(const U3V_DEVICE_INFO& info) : m_info(info) {}

CDeviceInfo::~CDeviceInfo() = default;

// Since the access status counts, the same camera compares as different once it turns from unknown
// to busy.
bool CDeviceInfo::IsSameInfo(const CDeviceInfo& other) const {
    const U3V_DEVICE_INFO& a = m_info;
    const U3V_DEVICE_INFO& b = other.m_info;
    return a.vendorName == b.vendorName && a.modelName == b.modelName && a.deviceVersion == b.deviceVersion &&
           a.userDefinedName == b.userDefinedName && a.serialNumber == b.serialNumber && a.deviceID == b.deviceID &&
           a.displayName == b.displayName && a.devicePath == b.devicePath && a.accessStatus == b.accessStatus;
}

// Each case returns the void result of the helper, so none falls through. The transport type is
// the fixed text "U3V"; the other answers come from the stored record.
void CDeviceInfo::GetInfo(DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const {
    switch (iInfoCmd) {
        case DEVICE_INFO_ID: return Helper::SetReturnParam(pBuffer, piSize, piType, m_info.deviceID);
        case DEVICE_INFO_VENDOR: return Helper::SetReturnParam(pBuffer, piSize, piType, m_info.vendorName);
        case DEVICE_INFO_MODEL: return Helper::SetReturnParam(pBuffer, piSize, piType, m_info.modelName);
        case DEVICE_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, std::string("U3V"));
        case DEVICE_INFO_DISPLAYNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, m_info.displayName);
        case DEVICE_INFO_ACCESS_STATUS: return Helper::SetReturnParam(pBuffer, piSize, piType, GetAccessStatus());
        case DEVICE_INFO_USER_DEFINED_NAME:
            return Helper::SetReturnParam(pBuffer, piSize, piType, m_info.userDefinedName);
        case DEVICE_INFO_SERIAL_NUMBER: return Helper::SetReturnParam(pBuffer, piSize, piType, m_info.serialNumber);
        case DEVICE_INFO_VERSION: return Helper::SetReturnParam(pBuffer, piSize, piType, m_info.deviceVersion);
        // Reached before any output parameter is touched, so the caller's buffer, size and type
        // stay as they were.
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Information %d not implemented", iInfoCmd);
    }
}

}  // namespace Client
}  // namespace GenICam
