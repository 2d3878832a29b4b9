// The identity of one USB3 Vision camera as the enumeration found it, and its GenTL answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

struct U3V_DEVICE_INFO {
    std::string vendorName;
    std::string modelName;
    std::string deviceVersion;
    std::string userDefinedName;
    std::string serialNumber;
    std::string deviceID;
    std::string displayName;
    std::string devicePath;
    uint16_t hostControllerVendorId = 0;
    uint16_t hostControllerDeviceId = 0;
    // Unknown for a camera the enumeration could open; busy for one that another program holds.
    int32_t accessStatus = DEVICE_ACCESS_STATUS_UNKNOWN;
};

class CDeviceInfo {
public:
    explicit CDeviceInfo(const U3V_DEVICE_INFO& info);
    CDeviceInfo(const CDeviceInfo& other) = default;
    CDeviceInfo& operator=(const CDeviceInfo& other) = default;
    virtual ~CDeviceInfo();

    void GetInfo(DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const;
    bool IsSameID(const std::string& id) const { return m_info.deviceID == id; }
    bool IsSamePath(const std::string& path) const { return m_info.devicePath == path; }
    // The eight texts and the access status are equal; the host controller does not count.
    bool IsSameInfo(const CDeviceInfo& other) const;

    std::string GetID() const { return m_info.deviceID; }
    std::string GetVendorName() const { return m_info.vendorName; }
    std::string GetModelName() const { return m_info.modelName; }
    std::string GetVersion() const { return m_info.deviceVersion; }
    std::string GetUserDefinedName() const { return m_info.userDefinedName; }
    std::string GetSerialNumber() const { return m_info.serialNumber; }
    std::string GetDisplayName() const { return m_info.displayName; }
    std::string GetDevicePath() const { return m_info.devicePath; }
    int32_t GetAccessStatus() const { return m_info.accessStatus; }
    uint16_t GetHostControllerVendorID() const { return m_info.hostControllerVendorId; }
    uint16_t GetHostControllerDeviceID() const { return m_info.hostControllerDeviceId; }

private:
    U3V_DEVICE_INFO m_info;
};

}  // namespace Client
}  // namespace GenICam
