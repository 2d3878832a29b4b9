// What the system module needs of an interface module it opened and owns.
#pragma once

#include <string>

#include "Interface/InterfaceInfo.h"
#include "Module/LocalModule.h"

namespace GenICam {
namespace Client {

class IInterfaceModule : public CLocalModule {
public:
    virtual bool IsSameID(const std::string& id) const = 0;
    // Takes the record over when any field differs from the one held.
    virtual void SetInterfaceInfo(const CInterfaceInfo& info) = 0;

protected:
    IInterfaceModule() : CLocalModule(XML_INTERFACE) {}
};

}  // namespace Client
}  // namespace GenICam
