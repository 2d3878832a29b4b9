/*
 * Turns the tagged text of one enumerated camera into a record and answers information queries
 * from it. FromTaggedText cuts out the fields, the constructor copies them and derives the ID from
 * model and serial, and GetInfo then replies from these copies without asking the camera. The
 * untouched full text stays in the record as the base name, because opening the camera needs it.
 */
#include "DeviceInfo.h"

#include "Errors/TLException.h"
#include "Module/Helper.h"
#include "TLIdentity.h"

namespace GenICam {
namespace Client {

std::string ExtractTaggedText(const std::string& text, const std::string& startTag, const std::string& endTag) {
    const size_t start = text.find(startTag);
    if (start == std::string::npos) return std::string();
    const size_t begin = start + startTag.size();
    // Searching from begin keeps end from falling before it, so the length cannot wrap. In
    // "<SN>42</SN>" the tag starts at 0, begin is 4 and end is 6, which yields "42".
    const size_t end = text.find(endTag, begin);
    if (end == std::string::npos) return std::string();
    return text.substr(begin, end - begin);
}

DEVICE_NAME_FIELDS DEVICE_NAME_FIELDS::FromTaggedText(const std::string& text) {
    // The initializers follow the member order of the struct; as all five are strings, a swapped
    // pair would still compile.
    return DEVICE_NAME_FIELDS{text, ExtractTaggedText(text, "<SN>", "</SN>"),
                              ExtractTaggedText(text, "<VENDOR>", "</VENDOR>"),
                              ExtractTaggedText(text, "<MODEL>", "</MODEL>"),
                              ExtractTaggedText(text, "<DISPLAY>", "</DISPLAY>")};
}

// Model "Cam" with serial "42" gives the ID "Cam(42)"; with both tags missing it is "()".
CDeviceInfo::CDeviceInfo(const DEVICE_NAME_FIELDS& fields)
    : m_vendor(fields.Vendor),
      m_model(fields.Model),
      m_serialNumber(fields.SerialNumber),
      m_id(fields.Model + "(" + fields.SerialNumber + ")"),
      m_displayName(fields.DisplayName),
      m_baseName(fields.FullName) {}

void CDeviceInfo::GetInfo(DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) const {
    switch (iInfoCmd) {
        case DEVICE_INFO_ID: return Helper::SetReturnParam(pBuffer, piSize, piType, m_id);
        case DEVICE_INFO_VENDOR: return Helper::SetReturnParam(pBuffer, piSize, piType, m_vendor);
        case DEVICE_INFO_MODEL: return Helper::SetReturnParam(pBuffer, piSize, piType, m_model);
        case DEVICE_INFO_TLTYPE: return Helper::SetReturnParam(pBuffer, piSize, piType, GetTLType());
        case DEVICE_INFO_DISPLAYNAME: return Helper::SetReturnParam(pBuffer, piSize, piType, m_displayName);
        case DEVICE_INFO_ACCESS_STATUS: return Helper::SetReturnParam(pBuffer, piSize, piType, m_accessStatus);
        // The record knows the serial; a USB2 camera has no user-defined name, version or
        // timestamp frequency of its own to tell.
        case DEVICE_INFO_SERIAL_NUMBER: return Helper::SetReturnParam(pBuffer, piSize, piType, m_serialNumber);
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "INFO ID %ld is out of range", iInfoCmd);
    }
}

}  // namespace Client
}  // namespace GenICam
