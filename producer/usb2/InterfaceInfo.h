// One interface of the USB2 system module's list: a base library, by its name.
#pragma once

#include <memory>
#include <string>

#include "Interface/InterfaceRecord.h"

namespace GenICam {
namespace Client {

class CInterfaceInfo : public IInterfaceRecord {
public:
    explicit CInterfaceInfo(const std::string& id);

    const std::string& GetID() const override { return m_id; }
    const std::string& GetDisplayName() const { return m_displayName; }
    bool IsSameRecord(const IInterfaceRecord& other) const override { return other.IsSameID(m_id); }
    void GetInfo(INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const override;
    std::shared_ptr<IInterfaceRecord> Copy() const override { return std::make_shared<CInterfaceInfo>(*this); }

private:
    std::string m_id;
    std::string m_displayName;
};

}  // namespace Client
}  // namespace GenICam
