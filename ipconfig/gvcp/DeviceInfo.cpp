#include "DeviceInfo.h"

#include <cstring>

#include "AppException.h"
#include "GvcpWire.h"
#include "IPCalc.h"

namespace GenICam {
namespace Client {

namespace {
std::string BoundedText(const uint8_t* ack, size_t offset, size_t size) {
    const char* field = reinterpret_cast<const char*>(ack + offset);
    return std::string(field, strnlen(field, size));
}
}  // namespace

CDeviceInfo::CDeviceInfo(const uint8_t* ack)
    : m_specMajor(ReadBE16(ack + 8)),
      m_specMinor(ReadBE16(ack + 10)),
      m_deviceMode(ReadBE32(ack + 12)),
      m_ipConfigOptions(ReadBE32(ack + 24)),
      m_ipConfigCurrent(ReadBE32(ack + 28)),
      m_currentIP(ReadBE32(ack + 44)),
      m_subnetMask(ReadBE32(ack + 60)),
      m_gateway(ReadBE32(ack + 76)),
      m_manufacturer(BoundedText(ack, 80, 32)),
      m_model(BoundedText(ack, 112, 32)),
      m_deviceVersion(BoundedText(ack, 144, 32)),
      m_manufacturerInfo(BoundedText(ack, 176, 48)),
      m_serial(BoundedText(ack, 224, 16)),
      m_userName(BoundedText(ack, 240, 16)) {
    std::memcpy(m_mac, ack + 18, sizeof(m_mac));
    char mac[18];
    FormatMac(m_mac, mac);
    m_macText = mac;
    const Cipcalc calc;
    m_currentIPText = calc.IPToString(m_currentIP);
    m_subnetMaskText = calc.IPToString(m_subnetMask);
    m_gatewayText = calc.IPToString(m_gateway);
    m_id = FormatString("%s(%s)", m_model.c_str(), m_macText.c_str());
    m_displayName = FormatString("%s(%s[%s])", m_model.c_str(), m_currentIPText.c_str(), m_macText.c_str());
}

bool CDeviceInfo::operator==(const CDeviceInfo& other) const {
    return m_id == other.m_id && m_macText == other.m_macText && m_currentIP == other.m_currentIP &&
           m_gateway == other.m_gateway && m_subnetMask == other.m_subnetMask &&
           m_accessStatus == other.m_accessStatus && m_ipConfigOptions == other.m_ipConfigOptions &&
           m_ipConfigCurrent == other.m_ipConfigCurrent;
}

}  // namespace Client
}  // namespace GenICam
