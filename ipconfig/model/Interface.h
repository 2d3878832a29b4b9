// One network adapter: its record, the cameras found on it and its discovery thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceInfo.h"
#include "InterfaceInfo.h"
#include "ZvObjectBase.h"

namespace GenICam {
namespace Client {

class CTL;
class CDevice;

class CInterface : public CZvObjectBase {
public:
    CInterface(CTL* parent, std::shared_ptr<CInterfaceInfo> record);
    ~CInterface() override;
    CInterface(const CInterface&) = delete;
    CInterface& operator=(const CInterface&) = delete;

    virtual bool IsSameID(const std::string& id) const;
    virtual void GetNumDevices(int* count);
    virtual void GetDeviceID(unsigned index, std::string& id);
    virtual std::string GetInfo(int32_t query) const;
    // Discovers on the first address (none when it is 0.0.0.0); replaces records and device
    // objects only when the result differs from what is stored.
    virtual void DiscoverDevices(bool* changed, unsigned timeoutMs);

    // Runs DiscoverDevices(nullptr, 500) on a thread of its own; JoinUpdateThread waits for it.
    void StartUpdateThread();
    void JoinUpdateThread();

    uint32_t GetIP() const;
    uint32_t GetSubnetMask() const;
    std::string GetIPText() const;
    std::string GetSubnetMaskText() const;
    std::string GetGatewayText() const;
    std::vector<CDevice*> GetDevices();
    // Deletes the device object with the ID and drops its record with it.
    void RemoveDevice(const std::string& id);
    std::string GetDisplayName() const;
    bool IsSameInterface(const CInterfaceInfo& record) const;
    void UpdateInterfaceInfo(const std::shared_ptr<CInterfaceInfo>& record);

private:
    void __RefreshAccessStatus(std::vector<std::shared_ptr<CDeviceInfo>>& found) const;
    std::shared_ptr<CInterfaceInfo> __Record() const;

    CTL* m_parent;
    std::shared_ptr<CInterfaceInfo> m_record;
    std::vector<std::shared_ptr<CDeviceInfo>> m_deviceRecords;
    std::vector<CDevice*> m_devices;
    std::thread m_thread;
    mutable std::mutex m_recordLock;
    std::mutex m_deviceLock;
};

}  // namespace Client
}  // namespace GenICam
