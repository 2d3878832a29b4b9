// What the system module needs of an interface record, whatever the transport: its ID, its
// information answers, and whether a fresh record means the list changed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

class IInterfaceRecord {
public:
    virtual ~IInterfaceRecord() = default;

    virtual const std::string& GetID() const = 0;
    bool IsSameID(const std::string& id) const { return GetID() == id; }
    // False when a list holding the other record in place of this one has changed.
    virtual bool IsSameRecord(const IInterfaceRecord& other) const = 0;
    virtual void GetInfo(INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const = 0;
    // An interface module's own copy.
    virtual std::shared_ptr<IInterfaceRecord> Copy() const = 0;
};

}  // namespace Client
}  // namespace GenICam
