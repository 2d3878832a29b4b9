// The USB2 producer's interface module behind IF_HANDLE: one base library, the cameras it
// enumerates, the device modules opened on them and its own registers.
//
// Lock order, as in the system module: the register map's write lock, then the device-list
// lock, then the open-device lock. The selector hook runs under the write lock and reads the
// list under the list lock; an update enumerates without locks and swaps the list under both.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DeviceInfo.h"
#include "Interface/InterfaceModule.h"
#include "InterfaceInfo.h"
#include "VirtualFG/VirtualFG.h"

namespace GenICam {
namespace Client {

class CTL;
class CDevice;

using DEVICE_INFO_LIST = std::vector<std::shared_ptr<CDeviceInfo>>;

class CInterface : public IInterfaceModule {
public:
    // Takes over one reference of the adapter interface.
    CInterface(const std::shared_ptr<CInterfaceInfo>& record, CTL* parent, VirtualFG::IInterface* adapter);
    ~CInterface() override;

    void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) override;
    void Unregister(EVENT_TYPE iEventID) override;

    bool IsSameID(const std::string& id) const override { return m_record->IsSameID(id); }
    // A base library keeps its name: a fresh record changes nothing.
    void SetInterfaceInfo(const IInterfaceRecord&) override {}
    virtual void UpdateDeviceList(bool8_t* pbChanged, uint64_t iTimeout);
    virtual void GetNumDevices(uint32_t* piNumDevices);
    virtual std::string GetDeviceID(uint32_t iIndex);
    virtual void OpenDevice(const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice);
    virtual void RemoveDevice(const std::string& deviceID);
    virtual void GetDeviceInfo(const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                               void* pBuffer, size_t* piSize);
    virtual void GetInfo(INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    CTL* GetParentTL() const { return m_parent; }

private:
    static void __RegisterHook(uint64_t address, uint32_t* pValue, void* context);
    void __SetDevInfoToRegMap(uint32_t index);
    DEVICE_INFO_LIST __Enumerate(uint64_t timeoutMs);
    std::shared_ptr<CDeviceInfo> __FindListed(const std::string& deviceID);
    VirtualFG::IDevice* __OpenAdapterDevice(const CDeviceInfo& record, uint32_t flags);

    std::shared_ptr<CInterfaceInfo> m_record;
    CTL* m_parent;
    VirtualFG::IInterface* m_adapter;
    std::vector<CDevice*> m_openDevices;
    std::recursive_mutex m_openLock;
    DEVICE_INFO_LIST m_devices;
    std::recursive_mutex m_deviceListLock;
    uint32_t m_selected = 0;  // the last selector value accepted
};

}  // namespace Client
}  // namespace GenICam
