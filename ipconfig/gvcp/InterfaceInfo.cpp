/*
 * Holds one adapter record and answers indexed questions about its addresses, masks and gateways.
 * The constructor fills an empty list with a zero placeholder, so HasAddress and DisplayText can
 * read entry 0 without a size check. The indexed getters go through one bounds check that throws
 * instead of returning a default.
 */
#include "InterfaceInfo.h"

#include <cstring>

#include "AppException.h"

namespace GenICam {
namespace Client {

namespace {
// Returns a reference into the caller's list, and the getters copy from it. With one entry, index
// 0 passes and index 1 throws; the text in what names the getter in the message.
template <typename T>
const T& At(const std::vector<T>& list, uint32_t index, const char* what) {
    if (index >= list.size())
        ZV_THROW_IN("GenICam::Client::CInterfaceInfo", GC_ERR_INVALID_PARAMETER, "Index : %u Invalid  when %s", index, what);
    return list[index];
}
}  // namespace

CInterfaceInfo::CInterfaceInfo(const NIC_ADAPTER_RECORD& record) : m_record(record) {
    if (m_record.IPs.empty()) {
        m_record.IPs = m_record.Masks = {0};
        m_record.IPTexts = m_record.MaskTexts = {"0.0.0.0"};
    }
    if (m_record.Gateways.empty()) {
        m_record.Gateways = {0};
        m_record.GatewayTexts = {"0.0.0.0"};
    }
}

std::string CInterfaceInfo::DisplayText() const {
    return FormatString("%s[%s]", HasAddress() ? m_record.IPTexts[0].c_str() : "IP Error", m_record.MacText.c_str());
}

uint32_t CInterfaceInfo::GetIntIP(uint32_t index) const { return At(m_record.IPs, index, "GetIntIP"); }
std::string CInterfaceInfo::GetStrIP(uint32_t index) const { return At(m_record.IPTexts, index, "GetStrIP"); }
uint32_t CInterfaceInfo::GetIntSubnetMask(uint32_t index) const {
    return At(m_record.Masks, index, "GetIntSubnetMask");
}
std::string CInterfaceInfo::GetStrSubnetMask(uint32_t index) const {
    return At(m_record.MaskTexts, index, "GetStrSubnetMask");
}
std::string CInterfaceInfo::GetStrGateway(uint32_t index) const {
    return At(m_record.GatewayTexts, index, "GetStrGateway");
}

std::string CInterfaceInfo::GetInfo(int32_t query) const {
    switch (query) {
    case 0: return ID();
    case 1: return DisplayText();
    case 2: return "GEV";
    default:
        ZV_THROW_IN("GenICam::Client::CInterfaceInfo::GetInfo", GC_ERR_NOT_IMPLEMENTED, "Information %d not implemented", query);
    }
}

bool CInterfaceInfo::operator==(const CInterfaceInfo& other) const {
    // Lists compare element by element, so the same addresses in another order count as a change.
    // Names and texts take no part.
    return std::memcmp(m_record.Mac, other.m_record.Mac, 6) == 0 && m_record.IPs == other.m_record.IPs &&
           m_record.Masks == other.m_record.Masks && m_record.Gateways == other.m_record.Gateways;
}

}  // namespace Client
}  // namespace GenICam
