/*
 * Copies one adapter record into members, answers the interface information commands from them and
 * compares two such copies. The display name is built once in the constructor, so a query only
 * reads. Each address getter checks its index against its own numeric list, while the counts in
 * the header come from the text lists, so a loop up to GetIPCount() relies on both having the same
 * length.
 */
#include "InterfaceInfo.h"

#include <cstring>

#include "Errors/TLException.h"
#include "GVTLInfo.h"
#include "Module/Helper.h"

namespace GenICam {
namespace Client {

CInterfaceInfo::CInterfaceInfo(const NICAdapterRecord& adapter)
    : m_id(adapter.macText),
      m_ips(adapter.ipAddresses),
      m_subnetMasks(adapter.subnetMasks),
      m_gateways(adapter.gateways),
      m_ipTexts(adapter.ipTexts),
      m_subnetMaskTexts(adapter.subnetMaskTexts),
      m_gatewayTexts(adapter.gatewayTexts),
      m_macText(adapter.macText),
      m_description(adapter.description),
      m_reserved(adapter.reserved) {
    std::memcpy(m_mac, adapter.mac, sizeof(m_mac));
    m_displayName = FormatString("GigE Interface: %s[%s]", m_ipTexts.empty() ? "IP Error" : m_ipTexts[0].c_str(),
                                 m_macText.c_str());
}

void CInterfaceInfo::GetInfo(INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const {
    switch (iInfoCmd) {
        case INTERFACE_INFO_ID: return Helper::SetReturnParam(pBuffer, piSize, piType, m_id);
        case INTERFACE_INFO_DISPLAYNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, m_displayName);
        case INTERFACE_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLType());
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Information %d not implemented", iInfoCmd);
    }
}

uint32_t CInterfaceInfo::GetIntIP(uint32_t index) const {
    if (index >= m_ips.size()) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Index : %d Invalid  when GetIntIP", index);
    return m_ips[index];
}

uint32_t CInterfaceInfo::GetIntSubnetMask(uint32_t index) const {
    if (index >= m_subnetMasks.size())
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Index : %d Invalid  when GetIntSubnetMask", index);
    return m_subnetMasks[index];
}

uint32_t CInterfaceInfo::GetIntGateway(uint32_t index) const {
    if (index >= m_gateways.size()) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Index : %d Invalid  when GetIntGateway", index);
    return m_gateways[index];
}

void CInterfaceInfo::GetMAC(uint8_t mac[6]) const { std::memcpy(mac, m_mac, sizeof(m_mac)); }

// The first byte ends up highest: 00-11-22-33-44-55 gives 0x001122334455, and the top 16 bits stay
// 0.
uint64_t CInterfaceInfo::GetMACValue() const {
    uint64_t value = 0;
    for (uint8_t byte : m_mac) value = (value << 8) | byte;
    return value;
}

bool CInterfaceInfo::IsSameMAC(const CInterfaceInfo& other) const {
    return std::memcmp(m_mac, other.m_mac, sizeof(m_mac)) == 0;
}

// The cast is on a pointer, so a record of another class gives null and counts as different
// instead of throwing.
bool CInterfaceInfo::IsSameRecord(const IInterfaceRecord& other) const {
    const CInterfaceInfo* record = dynamic_cast<const CInterfaceInfo*>(&other);
    return record != nullptr && *this == *record;
}

// The lists compare in order, so the same addresses in another order count as a change.
bool CInterfaceInfo::operator==(const CInterfaceInfo& other) const {
    return IsSameMAC(other) && m_ips == other.m_ips && m_subnetMasks == other.m_subnetMasks &&
           m_gateways == other.m_gateways;
}

}  // namespace Client
}  // namespace GenICam
