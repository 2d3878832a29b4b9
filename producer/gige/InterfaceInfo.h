// One network adapter as the GigE producer lists it: its addresses, MAC, ID (the MAC text) and
// display name. Equality (which decides whether an adapter changed) compares the MAC and the
// numeric address lists only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interface/InterfaceRecord.h"
#include "NICAdapter.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

class CInterfaceInfo : public IInterfaceRecord {
public:
    explicit CInterfaceInfo(const NICAdapterRecord& adapter);
    CInterfaceInfo(const CInterfaceInfo&) = default;
    CInterfaceInfo& operator=(const CInterfaceInfo&) = default;

    void GetInfo(INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const override;
    const std::string& GetID() const override { return m_id; }
    // The MAC and the address lists; the texts play no part.
    bool IsSameRecord(const IInterfaceRecord& other) const override;
    std::shared_ptr<IInterfaceRecord> Copy() const override { return std::make_shared<CInterfaceInfo>(*this); }

    uint32_t GetIntIP(uint32_t index) const;
    uint32_t GetIntSubnetMask(uint32_t index) const;
    uint32_t GetIntGateway(uint32_t index) const;
    uint32_t GetIPCount() const { return static_cast<uint32_t>(m_ipTexts.size()); }
    uint32_t GetGatewayCount() const { return static_cast<uint32_t>(m_gatewayTexts.size()); }
    void GetMAC(uint8_t mac[6]) const;
    uint64_t GetMACValue() const;
    const std::string& GetDisplayName() const { return m_displayName; }
    const std::string& GetDescription() const { return m_description; }
    bool IsSameMAC(const CInterfaceInfo& other) const;
    bool operator==(const CInterfaceInfo& other) const;
    bool operator!=(const CInterfaceInfo& other) const { return !(*this == other); }

private:
    std::string m_id;
    std::string m_displayName;
    std::vector<uint32_t> m_ips;
    std::vector<uint32_t> m_subnetMasks;
    std::vector<uint32_t> m_gateways;
    std::vector<std::string> m_ipTexts;
    std::vector<std::string> m_subnetMaskTexts;
    std::vector<std::string> m_gatewayTexts;
    std::string m_macText;
    std::string m_description;
    std::string m_reserved;
    uint8_t m_mac[6];
};

}  // namespace Client
}  // namespace GenICam
