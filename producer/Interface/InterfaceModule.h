// What the system module needs of an interface module it opened and owns.
#pragma once

#include <string>

#include "Interface/InterfaceRecord.h"
#include "Module/LocalModule.h"

namespace GenICam {
namespace Client {

class IInterfaceModule : public CLocalModule {
public:
    virtual bool IsSameID(const std::string& id) const = 0;
    // A fresh record of the system's list: the interface takes it over when it describes its own
    // interface and differs from the one held.
    virtual void SetInterfaceInfo(const IInterfaceRecord& info) = 0;

protected:
    IInterfaceModule() : CLocalModule(XML_INTERFACE) {}
};

}  // namespace Client
}  // namespace GenICam
