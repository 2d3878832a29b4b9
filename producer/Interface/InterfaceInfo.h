// The information of one interface, as the system module lists it and an interface module holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "InterfaceRecord.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

// Plain data for one interface; the PCI IDs stay 0 unless they are filled in.
struct IF_INFO_RECORD {
    std::string id;
    std::string displayName;
    std::string path;
    uint16_t pciVendorId = 0;
    uint16_t pciDeviceId = 0;
};

bool operator==(const IF_INFO_RECORD& left, const IF_INFO_RECORD& right);

// Wraps one record behind the transport-neutral interface. Assignment stays enabled because
// CInterface refreshes the object it holds in place.
class CInterfaceInfo : public IInterfaceRecord {
public:
    explicit CInterfaceInfo(const IF_INFO_RECORD& record);
    ~CInterfaceInfo() override;
    CInterfaceInfo(const CInterfaceInfo&) = default;
    CInterfaceInfo& operator=(const CInterfaceInfo&) = default;

    void GetInfo(INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const override;
    const std::string& GetID() const override { return m_record.id; }
    // Every field counts.
    bool IsSameRecord(const IInterfaceRecord& other) const override;
    // Creates a separate object, so a later assignment to either one does not reach the other.
    std::shared_ptr<IInterfaceRecord> Copy() const override { return std::make_shared<CInterfaceInfo>(*this); }

    using IInterfaceRecord::IsSameID;
    // Compares the ID alone, so it still holds when the display name has changed; operator== does
    // not. Declaring it would hide the base's string overload without the using line.
    bool IsSameID(const CInterfaceInfo& other) const { return m_record.id == other.m_record.id; }
    bool operator==(const CInterfaceInfo& other) const { return m_record == other.m_record; }
    const IF_INFO_RECORD& GetRecord() const { return m_record; }

private:
    IF_INFO_RECORD m_record;
};

}  // namespace Client
}  // namespace GenICam
