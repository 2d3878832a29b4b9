// The GigE side of the system module: one interface record per network adapter, the identity
// and the registers that show the selected adapter.
#pragma once

#include <functional>
#include <memory>

#include "NICAdapter.h"
#include "System/SystemTransport.h"
#include "System/TLIdentity.h"

namespace GenICam {
namespace Client {

// Where the system module takes its adapters from; the default is the instance factory's list.
using NIC_ADAPTER_SOURCE = std::function<std::shared_ptr<INICAdapter>()>;

class CGigESystem : public ISystemTransport {
public:
    explicit CGigESystem(const NIC_ADAPTER_SOURCE& adapters = NIC_ADAPTER_SOURCE());

    INTERFACE_RECORDS BuildInterfaceList() override;
    IInterfaceModule* CreateInterface(const std::shared_ptr<IInterfaceRecord>& record, CTL& system) override;
    void AddInformationRegisters(CRegisterMap& map) override;
    uint64_t UpdateListRegister() const override;
    uint64_t SelectorRegister() const override;
    void ShowCount(CRegisterMap& map, size_t count) override;
    void ShowSelected(CRegisterMap& map, const IInterfaceRecord* record) override;
    GC_ERROR IndexErrorCode() const override { return GC_ERR_INVALID_PARAMETER; }
    void GetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override {
        ReplyTLIdentityInfo(iInfoCmd, piType, pBuffer, piSize);
    }
    std::string PortText(PORT_INFO_CMD iInfoCmd) override { return TLIdentityPortText(iInfoCmd); }

private:
    std::shared_ptr<INICAdapter> m_adapters;
};

}  // namespace Client
}  // namespace GenICam
