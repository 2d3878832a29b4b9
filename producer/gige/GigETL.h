// The GigE producer's system module behind TL_HANDLE: one interface record per network adapter,
// the interface modules opened on them, and its own registers.
//
// Lock order: the register map's write lock, then the record lock, then the open-interface lock.
// The selector hook runs under the write lock and reads the records under the record lock; an
// update takes the write lock before the record lock, so both paths agree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "InterfaceInfo.h"
#include "Module/LocalModule.h"
#include "NICAdapter.h"

namespace GenICam {
namespace Client {

class CInterface;

// Where the system module takes its adapters from; the default is the instance factory's list.
using NIC_ADAPTER_SOURCE = std::function<std::shared_ptr<INICAdapter>()>;

class CTL : public CLocalModule {
public:
    explicit CTL(const NIC_ADAPTER_SOURCE& adapters = NIC_ADAPTER_SOURCE());
    ~CTL() override;

    void GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    void Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) override;
    void Unregister(EVENT_TYPE iEventID) override;

    virtual void GetNumInterfaces(uint32_t* piNumIfaces);
    virtual std::string GetInterfacesID(uint32_t iIndex);
    virtual void UpdateInterfaceList(bool8_t* pbChanged, uint64_t iTimeout);
    virtual void GetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    virtual void RemoveInterface(CInterface* pInterface);
    virtual void OpenInterface(const char* sIfaceID, IF_HANDLE* phIface);
    virtual void GetInterfaceInfo(const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                  void* pBuffer, size_t* piSize);

    // The TL_INFO answers, also without a system module (GCGetInfo).
    static void GetTLInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

private:
    static void __RegisterHook(uint64_t address, uint32_t* pValue, void* context);
    void __AddTLInfoToRegMap();
    void __SetIFInfoToRegMap(uint32_t index);
    std::shared_ptr<CInterfaceInfo> __FindRecord(const char* sIfaceID);

    std::vector<CInterface*> m_openInterfaces;
    std::recursive_mutex m_openLock;
    std::vector<std::shared_ptr<CInterfaceInfo>> m_records;
    std::recursive_mutex m_recordLock;
    std::shared_ptr<INICAdapter> m_adapters;
};

}  // namespace Client
}  // namespace GenICam
