// The record of one camera a USB2 base library enumerated, made from its tagged text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

// The text between the first start tag and the first end tag after it; empty when either is
// missing. Tags are matched as they are written, nothing is unescaped.
std::string ExtractTaggedText(const std::string& text, const std::string& startTag, const std::string& endTag);

// The five texts of one enumerated camera.
struct DEVICE_NAME_FIELDS {
    std::string FullName;  // the whole text, by which the base library opens the camera
    std::string SerialNumber;
    std::string Vendor;
    std::string Model;
    std::string DisplayName;

    // The fields of "<VENDOR>..</VENDOR><MODEL>..</MODEL><SN>..</SN><DISPLAY>..</DISPLAY>", any order.
    static DEVICE_NAME_FIELDS FromTaggedText(const std::string& text);
};

class CDeviceInfo {
public:
    explicit CDeviceInfo(const DEVICE_NAME_FIELDS& fields);

    bool IsSameID(const std::string& id) const { return id == m_id; }
    bool operator==(const CDeviceInfo& other) const {
        return m_id == other.m_id && m_accessStatus == other.m_accessStatus;
    }
    void GetInfo(DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const;

    const std::string& GetID() const { return m_id; }
    const std::string& GetVendor() const { return m_vendor; }
    const std::string& GetModel() const { return m_model; }
    const std::string& GetSerialNumber() const { return m_serialNumber; }
    const std::string& GetDisplayName() const { return m_displayName; }
    const std::string& GetBaseName() const { return m_baseName; }
    int32_t GetAccessStatus() const { return m_accessStatus; }

private:
    std::string m_vendor;
    std::string m_model;
    std::string m_serialNumber;
    std::string m_id;  // "model(serial)"
    std::string m_displayName;
    std::string m_baseName;
    int32_t m_accessStatus = DEVICE_ACCESS_STATUS_READWRITE;
};

}  // namespace Client
}  // namespace GenICam
