// The system module behind TL_HANDLE: the root of the module tree, its interface list and
// its own registers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Interface/InterfaceInfo.h"
#include "Interface/InterfaceModule.h"
#include "Module/LocalModule.h"

namespace GenICam {
namespace Client {

class CTL : public CLocalModule {
public:
    CTL();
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

    // Answers TL_INFO commands without a system module (GCGetInfo).
    static void GetTLInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

protected:
    // The interfaces offered now; an update compares it with the list it holds.
    virtual std::vector<std::shared_ptr<CInterfaceInfo>> _DoBuildInterfaceList();
    // The interface module of this producer; the framework alone has none.
    virtual IInterfaceModule* _DoCreateInterface(const std::shared_ptr<CInterfaceInfo>& info);

private:
    static void __RegisterHook(uint64_t address, uint32_t* pValue, void* context);
    void __AddInformationRegisters();
    void __SetTextRegister(uint64_t address, size_t size, const std::string& text);
    void __SetIFInfoToRegMap(uint32_t index);
    std::shared_ptr<CInterfaceInfo> __FindInterfaceInfo(const char* sIfaceID);
    IInterfaceModule* __CreateInterface(const std::shared_ptr<CInterfaceInfo>& info);

    std::vector<IInterfaceModule*> m_openInterfaces;
    std::recursive_mutex m_openListLock;
    std::vector<std::shared_ptr<CInterfaceInfo>> m_interfaceList;
    // Guards the interface list and the selector registers. Taken after the register map's
    // write lock on every path, because the selector hooks run under that lock.
    std::recursive_mutex m_interfaceListLock;
};

}  // namespace Client
}  // namespace GenICam
