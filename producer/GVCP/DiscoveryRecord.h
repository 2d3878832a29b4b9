// The fields of one DISCOVERY_ACK (256 bytes as received), in host order and as texts. The
// device-information record of the GigE producer is built on it.
#pragma once

#include <cstdint>
#include <string>

namespace GenICam {
namespace Client {

// Has no setters: apart from assignment, a record keeps the values decoded at construction. The
// number, text and ID of a field therefore stay in step.
class CDiscoveryRecord {
public:
    // The acknowledge must hold DISCOVERY_ACK_SIZE bytes.
    explicit CDiscoveryRecord(const uint8_t* acknowledge);
    // Virtual because discovery lists hold records through this base type, while a derived
    // discovery may create a richer one.
    virtual ~CDiscoveryRecord() = default;
    // Every member is a value, so a copy shares nothing with its source.
    CDiscoveryRecord(const CDiscoveryRecord&) = default;
    CDiscoveryRecord& operator=(const CDiscoveryRecord&) = default;

    uint16_t GetVersionMajor() const { return m_versionMajor; }
    uint16_t GetVersionMinor() const { return m_versionMinor; }
    uint32_t GetDeviceMode() const { return m_deviceMode; }
    // Points at six bytes inside the record, in the order received; valid only while the record
    // lives.
    const uint8_t* GetMAC() const { return m_mac; }
    uint64_t GetMACValue() const;
    // The text getters return references into the record, so copy the string if it must outlive
    // it.
    const std::string& GetMACText() const { return m_macText; }
    uint32_t GetIPConfigOptions() const { return m_ipConfigOptions; }
    uint32_t GetIPConfigCurrent() const { return m_ipConfigCurrent; }
    uint32_t GetIP() const { return m_ip; }
    uint32_t GetGateway() const { return m_gateway; }
    uint32_t GetSubnetMask() const { return m_subnetMask; }
    const std::string& GetIPText() const { return m_ipText; }
    const std::string& GetGatewayText() const { return m_gatewayText; }
    const std::string& GetSubnetMaskText() const { return m_subnetMaskText; }
    const std::string& GetVendorName() const { return m_vendorName; }
    const std::string& GetModelName() const { return m_modelName; }
    const std::string& GetVersion() const { return m_version; }
    const std::string& GetManufacturerInfo() const { return m_manufacturerInfo; }
    const std::string& GetSerialNumber() const { return m_serialNumber; }
    const std::string& GetUserDefinedName() const { return m_userDefinedName; }
    // "model(MAC text)": the record's identity in a device list.
    const std::string& GetID() const { return m_id; }
    // "model(IP text[MAC text])".
    const std::string& GetDisplayName() const { return m_displayName; }
    // Exact comparison, case included, so the id must be spelled as GetID() gives it.
    bool IsSameID(const std::string& id) const { return id == m_id; }

private:
    uint16_t m_versionMajor;
    uint16_t m_versionMinor;
    uint32_t m_deviceMode;
    uint8_t m_mac[6];
    std::string m_macText;
    uint32_t m_ipConfigOptions;
    uint32_t m_ipConfigCurrent;
    // The three numeric addresses must stay declared before their texts: members are initialised
    // in declaration order, and the texts are made from the numbers.
    uint32_t m_ip;
    uint32_t m_gateway;
    uint32_t m_subnetMask;
    std::string m_ipText;
    std::string m_gatewayText;
    std::string m_subnetMaskText;
    std::string m_vendorName;
    std::string m_modelName;
    std::string m_version;
    std::string m_manufacturerInfo;
    std::string m_userDefinedName;
    std::string m_serialNumber;
    // Filled in the constructor's body, once the MAC text exists.
    std::string m_id;
    std::string m_displayName;
};

}  // namespace Client
}  // namespace GenICam
