// One network adapter as the tool keeps it.
#pragma once

#include <cstdint>
#include <string>

#include "WinNICAdapter.h"

namespace GenICam {
namespace Client {

class CInterfaceInfo {
public:
    explicit CInterfaceInfo(const NIC_ADAPTER_RECORD& record);

    const std::string& ID() const { return m_record.MacText; }
    // "%s[%s]" of the first address ("IP Error" without one) and the MAC text.
    std::string DisplayText() const;
    const std::string& Description() const { return m_record.Description; }
    const uint8_t* Mac() const { return m_record.Mac; }
    bool HasAddress() const { return m_record.IPs[0] != 0; }

    // Index beyond the list: -1009 "Index : %d Invalid  when ...".
    uint32_t GetIntIP(uint32_t index) const;
    std::string GetStrIP(uint32_t index) const;
    uint32_t GetIntSubnetMask(uint32_t index) const;
    std::string GetStrSubnetMask(uint32_t index) const;
    std::string GetStrGateway(uint32_t index) const;
    // 0 the ID, 1 the display text, 2 "GEV"; else -1003.
    std::string GetInfo(int32_t query) const;

    bool operator==(const CInterfaceInfo& other) const;
    bool operator!=(const CInterfaceInfo& other) const { return !(*this == other); }

private:
    NIC_ADAPTER_RECORD m_record;
};

}  // namespace Client
}  // namespace GenICam
