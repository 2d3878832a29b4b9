// The interface module behind IF_HANDLE: the list of USB3 Vision cameras that the last update
// found, the selector registers over it, and the devices opened through it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "InterfaceInfo.h"
#include "InterfaceModule.h"
#include "U3V/DeviceInfo.h"
#include "U3V/U3VEnumerator.h"

namespace GenICam {
namespace USB {
class CUSBAPI;
}

namespace Client {

class CTL;
class CDevice;

class CInterface : public IInterfaceModule {
public:
    CInterface(const std::shared_ptr<CInterfaceInfo>& info, CTL* parent);
    ~CInterface() override;

    void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) override;
    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) override;
    void Unregister(EVENT_TYPE iEventID) override;

    bool IsSameID(const std::string& id) const override;
    void SetInterfaceInfo(const IInterfaceRecord& info) override;

    virtual void UpdateDeviceList(bool8_t* pbChanged, uint64_t iTimeout);
    virtual void GetNumDevices(uint32_t* piNumDevices);
    virtual std::string GetDeviceID(uint32_t iIndex);
    virtual void OpenDevice(const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag, DEV_HANDLE* phDevice);
    virtual void RemoveDevice(CDevice* pDevice);
    virtual void GetDeviceInfo(const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                               size_t* piSize);
    virtual void GetInfo(INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

    // Closes a device opened here; under the open-device lock, so no update hands it a record meanwhile.
    void CloseDevice(CDevice* pDevice);
    CTL* GetParentTL() const { return m_parent; }

protected:
    // The cameras present now; tests hand in their own.
    virtual U3V::DEVICE_INFO_LIST _DoEnumerateDevices();

private:
    static void __RegisterHook(uint64_t address, uint32_t* pValue, void* context);
    void __SetTextRegister(uint64_t address, size_t size, const std::string& text);
    void __SetDevInfoToRegMap(uint32_t index);
    CDevice* __OpenDeviceByID(const std::string& id, DEVICE_ACCESS_FLAGS iOpenFlag);
    static void __CheckOpenedDevice(USB::CUSBAPI& usb, const CDeviceInfo& info);
    bool __ListChanged(const U3V::DEVICE_INFO_LIST& fresh) const;

    std::shared_ptr<CInterfaceInfo> m_info;
    CTL* m_parent;
    std::vector<CDevice*> m_openDevices;
    std::recursive_mutex m_openDeviceLock;
    U3V::DEVICE_INFO_LIST m_deviceList;
    // Taken after the register map's write lock on every path: the selector hook runs under that lock.
    std::recursive_mutex m_deviceListLock;
};

}  // namespace Client
}  // namespace GenICam
