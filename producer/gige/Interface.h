// The GigE producer's interface module behind IF_HANDLE: one network adapter, the cameras that
// discovery finds through it (sorted by MAC), the device modules opened on them, and its own
// registers.
//
// Lock order: the register map's write lock, then the device-list lock, then the open-device
// lock; the adapter record has a lock of its own, taken last. Discovery passes run without these
// locks, so that a stop from another thread reaches them, and one update's pass beside another's.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceDiscovery.h"
#include "DeviceInfo.h"
#include "InterfaceInfo.h"
#include "Interface/InterfaceModule.h"

namespace GenICam {
namespace Client {

class CTL;
class CDevice;

using DEVICE_INFO_LIST = std::vector<std::shared_ptr<CDeviceInfo>>;

class CInterface : public IInterfaceModule {
public:
    CInterface(const std::shared_ptr<CInterfaceInfo>& record, CTL* parent);
    ~CInterface() override;

    void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) override;
    void Unregister(EVENT_TYPE iEventID) override;

    bool IsSameID(const std::string& id) const override;
    // A record of the system's list: taken over when it is this adapter's and its addresses changed;
    // the registers follow.
    void SetInterfaceInfo(const IInterfaceRecord& record) override;
    virtual void UpdateDeviceList(bool8_t* pbChanged, uint64_t iTimeout);
    virtual void GetNumDevices(uint32_t* piNumDevices);
    virtual std::string GetDeviceID(uint32_t iIndex);
    virtual void OpenDevice(const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice);
    virtual void RemoveDevice(const std::string& deviceID);
    virtual void GetDeviceInfo(const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                               void* pBuffer, size_t* piSize);
    virtual void GetInfo(INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    CTL* GetParentTL() const { return m_parent; }

    // A copy of the adapter record, which the system module may rewrite at any time.
    CInterfaceInfo GetInterfaceInfo() const;
    uint32_t GetDefaultIP() const;
    uint32_t GetDefaultSubnetMask() const;

private:
    static void __RegisterHook(uint64_t address, uint32_t* pValue, void* context);
    void __AddIFInfoToRegMap();
    void __RefreshIFInfoInRegMap();
    void __SetDevInfoToRegMap(uint32_t index);
    void __StopDiscoveryDevcie();
    DISCOVERY_RECORD_LIST __Discover(uint32_t mode, uint32_t host, uint32_t mask, uint64_t timeoutMs);
    bool __NeedsFullWait(const DISCOVERY_RECORD_LIST& found);
    void __ProbeAccessStatus(const DEVICE_INFO_LIST& devices, uint32_t host, uint32_t mask, uint64_t deadline);
    void __UpdateOpenDevices();
    std::shared_ptr<CDeviceInfo> __FindListed(const char* sDeviceID);
    CDevice* __OpenDeviceByID(const char* sDeviceID, uint32_t flags);
    CDevice* __OpenDeviceByIP(const char* sAddress, uint32_t flags);
    CDevice* __AddOpenDevice(const std::shared_ptr<CDeviceInfo>& record, uint32_t flags);

    std::shared_ptr<CInterfaceInfo> m_record;
    mutable std::mutex m_recordLock;
    CTL* m_parent;
    std::vector<CDevice*> m_openDevices;
    std::recursive_mutex m_openLock;
    DEVICE_INFO_LIST m_devices;
    std::recursive_mutex m_deviceListLock;
    // The passes of the updates running now, each owned by its update.
    std::vector<CDeviceDiscovery*> m_discoveries;
    std::mutex m_discoveryLock;
};

}  // namespace Client
}  // namespace GenICam
