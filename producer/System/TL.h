// The system module behind TL_HANDLE: the root of the module tree, its interface list and its
// own registers. The transport gives the records, the interface modules, the identity and the
// registers that show the list; one class serves every producer.
//
// Lock order: the register map's write lock, then the list lock, then the open-interface lock.
// The selector hook runs under the write lock and reads the list under the list lock; an update
// takes the write lock before the list lock, so both paths agree.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Interface/InterfaceModule.h"
#include "Module/LocalModule.h"
#include "SystemTransport.h"

namespace GenICam {
namespace Client {

class CTL : public CLocalModule {
public:
    explicit CTL(std::unique_ptr<ISystemTransport> transport);
    ~CTL() override;

    void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) override;
    void Unregister(EVENT_TYPE iEventID) override;

    virtual void GetNumInterfaces(uint32_t* piNumIfaces);
    virtual std::string GetInterfacesID(uint32_t iIndex);
    virtual void UpdateInterfaceList(bool8_t* pbChanged, uint64_t iTimeout);
    virtual void GetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    virtual void RemoveInterface(IInterfaceModule* pInterface);
    virtual void OpenInterface(const char* sIfaceID, IF_HANDLE* phIface);
    virtual void GetInterfaceInfo(const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                  void* pBuffer, size_t* piSize);

    // The USB3 Vision producer's TL_INFO answers without a system module (GCGetInfo).
    static void GetTLInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

private:
    static void __RegisterHook(uint64_t address, uint32_t* pValue, void* context);
    void __SetIFInfoToRegMap(uint32_t index);
    std::shared_ptr<IInterfaceRecord> __FindInterfaceInfo(const char* sIfaceID);

    std::unique_ptr<ISystemTransport> m_transport;
    std::vector<IInterfaceModule*> m_openInterfaces;
    std::recursive_mutex m_openListLock;
    INTERFACE_RECORDS m_interfaceList;
    std::recursive_mutex m_interfaceListLock;
};

}  // namespace Client
}  // namespace GenICam
