// One discovered camera as the GigE producer lists and opens it: the fields of its discovery
// answer, and the access status, which the list and an open device may share and which is read
// and written atomically.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "DiscoveryRecord.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

class CDeviceInfo : public CDiscoveryRecord {
public:
    explicit CDeviceInfo(const uint8_t* acknowledge) : CDiscoveryRecord(acknowledge) {}
    explicit CDeviceInfo(const CDiscoveryRecord& record) : CDiscoveryRecord(record) {}
    CDeviceInfo(const CDeviceInfo& other) : CDiscoveryRecord(other), m_accessStatus(other.GetAccessStatus()) {}
    CDeviceInfo& operator=(const CDeviceInfo&) = delete;

    int32_t GetAccessStatus() const { return m_accessStatus.load(); }
    void SetAccessStatus(int32_t status) { m_accessStatus.store(status); }
    bool IsSameMAC(const std::string& macText) const { return macText == GetMACText(); }

    // ID, user name, addresses and access status: what a device list shows of a camera.
    bool operator==(const CDeviceInfo& other) const;
    bool operator!=(const CDeviceInfo& other) const { return !(*this == other); }

    void GetInfo(DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const;

private:
    std::atomic<int32_t> m_accessStatus{0};
};

}  // namespace Client
}  // namespace GenICam
