// The discovery record of one camera, built from its 256-byte DISCOVERY_ACK.
#pragma once

#include <cstdint>
#include <string>

namespace GenICam {
namespace Client {

class CDeviceInfo {
public:
    // The packet must hold 256 bytes. Text fields are copied bounded by their areas, so a field
    // without a terminator never reads into the next one or past the packet.
    explicit CDeviceInfo(const uint8_t* ack);

    uint16_t SpecVersionMajor() const { return m_specMajor; }
    uint16_t SpecVersionMinor() const { return m_specMinor; }
    uint32_t DeviceMode() const { return m_deviceMode; }
    const uint8_t* Mac() const { return m_mac; }
    const std::string& MacText() const { return m_macText; }
    uint32_t IPConfigOptions() const { return m_ipConfigOptions; }
    uint32_t IPConfigCurrent() const { return m_ipConfigCurrent; }
    uint32_t CurrentIP() const { return m_currentIP; }
    uint32_t SubnetMask() const { return m_subnetMask; }
    uint32_t Gateway() const { return m_gateway; }
    const std::string& CurrentIPText() const { return m_currentIPText; }
    const std::string& SubnetMaskText() const { return m_subnetMaskText; }
    const std::string& GatewayText() const { return m_gatewayText; }
    const std::string& ManufacturerName() const { return m_manufacturer; }
    const std::string& ModelName() const { return m_model; }
    const std::string& DeviceVersion() const { return m_deviceVersion; }
    const std::string& ManufacturerInfo() const { return m_manufacturerInfo; }
    const std::string& SerialNumber() const { return m_serial; }
    const std::string& UserDefinedName() const { return m_userName; }
    const std::string& ID() const { return m_id; }
    const std::string& DisplayName() const { return m_displayName; }
    uint32_t AccessStatus() const { return m_accessStatus; }
    void SetAccessStatus(uint32_t status) { m_accessStatus = status; }

    bool IsSameID(const std::string& id) const { return id == m_id; }
    bool operator==(const CDeviceInfo& other) const;
    bool operator!=(const CDeviceInfo& other) const { return !(*this == other); }

private:
    uint16_t m_specMajor, m_specMinor;
    uint32_t m_deviceMode;
    uint8_t m_mac[6];
    uint32_t m_ipConfigOptions, m_ipConfigCurrent;
    uint32_t m_currentIP, m_subnetMask, m_gateway;
    std::string m_macText, m_currentIPText, m_subnetMaskText, m_gatewayText;
    std::string m_manufacturer, m_model, m_deviceVersion, m_manufacturerInfo, m_serial, m_userName;
    std::string m_id, m_displayName;
    uint32_t m_accessStatus = 0;
};

}  // namespace Client
}  // namespace GenICam
