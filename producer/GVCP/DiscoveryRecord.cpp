/*
 * Decodes a raw discovery acknowledge into host-order numbers and strings, then composes the
 * identity and display texts from them. All work is done in the constructor, so the record keeps
 * no pointer to the receive buffer.
 */
#include "DiscoveryRecord.h"

#include <cstring>

#include "GvcpProtocol.h"

namespace GenICam {
namespace Client {

namespace {

// The field's bytes up to the first zero, at most its width.
std::string FieldText(const uint8_t* acknowledge, size_t offset, size_t width) {
    const auto* begin = reinterpret_cast<const char*>(acknowledge + offset);
    const void* zero = std::memchr(begin, 0, width);
    // A field filled to its last byte has no terminator, so the full width is taken.
    return std::string(begin, zero != nullptr ? static_cast<const char*>(zero) - begin : width);
}

}  // namespace

// Offsets count from the start of the datagram, header included.
CDiscoveryRecord::CDiscoveryRecord(const uint8_t* acknowledge)
    : m_versionMajor(ReadBE16(acknowledge + 8)),
      m_versionMinor(ReadBE16(acknowledge + 10)),
      m_deviceMode(ReadBE32(acknowledge + 12)),
      m_mac{},
      m_ipConfigOptions(ReadBE32(acknowledge + 24)),
      m_ipConfigCurrent(ReadBE32(acknowledge + 28)),
      m_ip(ReadBE32(acknowledge + 44)),
      m_gateway(ReadBE32(acknowledge + 76)),
      m_subnetMask(ReadBE32(acknowledge + 60)),
      m_ipText(AddressText(m_ip)),
      m_gatewayText(AddressText(m_gateway)),
      m_subnetMaskText(AddressText(m_subnetMask)),
      m_vendorName(FieldText(acknowledge, 80, 32)),
      m_modelName(FieldText(acknowledge, 112, 32)),
      m_version(FieldText(acknowledge, 144, 32)),
      m_manufacturerInfo(FieldText(acknowledge, 176, 48)),
      m_userDefinedName(FieldText(acknowledge, 240, 16)),
      m_serialNumber(FieldText(acknowledge, 224, 16)) {
    std::memcpy(m_mac, acknowledge + 18, sizeof(m_mac));
    // Six bytes as two digits each, five separators and the terminator: 12 + 5 + 1 = 18.
    char macText[18];
    FormatMac(m_mac, macText);
    m_macText = macText;
    // The IP is left out of the ID, so a device keeps its identity when its address changes.
    m_id = m_modelName + "(" + m_macText + ")";
    m_displayName = m_modelName + "(" + m_ipText + "[" + m_macText + "])";
}

uint64_t CDiscoveryRecord::GetMACValue() const {
    uint64_t value = 0;
    // The first byte ends up highest: 00 11 22 33 44 55 gives 0x001122334455.
    for (uint8_t byte : m_mac) value = (value << 8) | byte;
    return value;
}

}  // namespace Client
}  // namespace GenICam
