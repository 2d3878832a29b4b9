// The USB2 side of the system module: one interface record per base library the adapter system
// names, the identity, and the registers that show the selected interface.
#pragma once

#include <memory>

#include "System/SystemTransport.h"
#include "System/TLIdentity.h"
#include "VirtualFG/VirtualFG.h"

namespace GenICam {
namespace Client {

class CUSB2System : public ISystemTransport {
public:
    CUSB2System();
    ~CUSB2System() override;

    INTERFACE_RECORDS BuildInterfaceList() override;
    IInterfaceModule* CreateInterface(const std::shared_ptr<IInterfaceRecord>& record, CTL& system) override;
    void AddInformationRegisters(CRegisterMap& map) override;
    uint64_t UpdateListRegister() const override { return 0x800; }
    uint64_t SelectorRegister() const override { return 0x808; }
    void ShowCount(CRegisterMap& map, size_t count) override;
    void ShowSelected(CRegisterMap& map, const IInterfaceRecord* record) override;
    GC_ERROR IndexErrorCode() const override { return GC_ERR_INVALID_PARAMETER; }
    void GetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override {
        ReplyTLIdentityInfo(iInfoCmd, piType, pBuffer, piSize);
    }
    std::string PortText(PORT_INFO_CMD iInfoCmd) override { return TLIdentityPortText(iInfoCmd); }

private:
    VirtualFG::ISystem* m_adapter;
};

}  // namespace Client
}  // namespace GenICam
