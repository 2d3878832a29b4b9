// What the system module leaves to its transport: where the interface records come from, the
// interface module it opens on one, the identity it answers with, and the registers that show
// the list. The lists, the update, the selector and the opening rules are the system module's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interface/InterfaceRecord.h"
#include "RegisterMap/RegisterMap.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

class CTL;
class IInterfaceModule;

using INTERFACE_RECORDS = std::vector<std::shared_ptr<IInterfaceRecord>>;

class ISystemTransport {
public:
    virtual ~ISystemTransport() = default;

    // The interfaces offered now, in the transport's order.
    virtual INTERFACE_RECORDS BuildInterfaceList() = 0;
    // A new interface module on its own copy of the record.
    virtual IInterfaceModule* CreateInterface(const std::shared_ptr<IInterfaceRecord>& record, CTL& system) = 0;

    // Identity and information registers, set once at construction.
    virtual void AddInformationRegisters(CRegisterMap& map) = 0;
    virtual uint64_t UpdateListRegister() const = 0;
    virtual uint64_t SelectorRegister() const = 0;
    virtual void ShowCount(CRegisterMap& map, size_t count) = 0;
    // The selected record's registers; null: none listed.
    virtual void ShowSelected(CRegisterMap& map, const IInterfaceRecord* record) = 0;
    // The code of an index beyond the list in GetInterfacesID.
    virtual GC_ERROR IndexErrorCode() const = 0;

    virtual void GetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) = 0;
    // The port texts of the system module: ID, vendor, model, type and version.
    virtual std::string PortText(PORT_INFO_CMD iInfoCmd) = 0;
};

}  // namespace Client
}  // namespace GenICam
