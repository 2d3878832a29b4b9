// The USB3 Vision side of the system module: one interface that lists every camera of the
// computer, and the producer's identity registers.
#pragma once

#include "System/SystemTransport.h"

namespace GenICam {
namespace Client {

class CU3VSystem : public ISystemTransport {
public:
    INTERFACE_RECORDS BuildInterfaceList() override;
    IInterfaceModule* CreateInterface(const std::shared_ptr<IInterfaceRecord>& record, CTL& system) override;
    void AddInformationRegisters(CRegisterMap& map) override;
    uint64_t UpdateListRegister() const override;
    uint64_t SelectorRegister() const override;
    void ShowCount(CRegisterMap& map, size_t count) override;
    void ShowSelected(CRegisterMap& map, const IInterfaceRecord* record) override;
    GC_ERROR IndexErrorCode() const override { return GC_ERR_INVALID_INDEX; }
    void GetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) override;
    std::string PortText(PORT_INFO_CMD iInfoCmd) override;
};

}  // namespace Client
}  // namespace GenICam
