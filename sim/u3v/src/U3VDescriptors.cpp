/*
 * Builds the bytes a simulated camera returns for its device, configuration and string
 * descriptors. Small helpers append little-endian fields and whole descriptors to one vector, and
 * the public builders chain them in the order the host parses them. BcdUSB alone decides between
 * the SuperSpeed and the slower layout. The string indexes written into the descriptors are the
 * ones BuildStringDescriptor answers, so the two have to change together.
 */
#include "U3VDescriptors.h"

#include <algorithm>
#include <cstdio>

namespace ZvSim {

namespace {

constexpr uint16_t SIM_VENDOR_ID = 0x5A56;
constexpr uint16_t SIM_PRODUCT_ID = 0x0001;
constexpr size_t MAX_STRING_CHARACTERS = 63;

void Put16(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
    Put16(bytes, static_cast<uint16_t>(value));
    Put16(bytes, static_cast<uint16_t>(value >> 16));
}

// Only the major version counts: 0x0300 and 0x0310 are SuperSpeed, 0x0210 is not.
bool IsSuperSpeed(const U3V_USB_IDENTITY& usb) { return (usb.BcdUSB >> 8) == 3; }

void AppendInterface(std::vector<uint8_t>& bytes, uint8_t number, uint8_t endpoints, uint8_t protocol) {
    bytes.insert(bytes.end(), {9, 4, number, 0, endpoints, 0xEF, 0x05, protocol, 0});
}

void AppendBulkEndpoint(std::vector<uint8_t>& bytes, uint8_t address, const U3V_USB_IDENTITY& usb) {
    bytes.insert(bytes.end(), {7, 5, address, 2});
    Put16(bytes, IsSuperSpeed(usb) ? 1024 : 512);
    bytes.push_back(0);
    // SuperSpeed requires a companion descriptor right after each endpoint. Its burst field counts
    // from zero, so 15 means 16 packets, the same as U3V_LINK_BURST_PACKETS.
    if (IsSuperSpeed(usb)) bytes.insert(bytes.end(), {6, 0x30, 15, 0, 0, 0});
}

void AppendDeviceInfo(std::vector<uint8_t>& bytes, const U3V_USB_IDENTITY& usb) {
    // The length of 20 is fixed: 3 bytes here, 8 of versions, 8 string indexes and the speed byte.
    // A new field has to raise it.
    bytes.insert(bytes.end(), {20, 0x24, 0x01});
    Put32(bytes, 0x00010000);  // GenCP 1.0
    Put32(bytes, 0x00010000);  // USB3 Vision 1.0
    bytes.insert(bytes.end(), {STRING_GUID, STRING_VENDOR, STRING_MODEL, STRING_FAMILY, STRING_VERSION,
                               STRING_MANUFACTURER_INFO, STRING_SERIAL, STRING_USER_NAME, usb.SpeedSupport});
}

// Hashes the serial number with 32-bit FNV-1a, so a camera keeps its GUID from run to run. The
// text takes 36 characters and a terminator, which fits the 40-byte buffer.
std::string GuidText(const std::string& serial) {
    uint32_t hash = 2166136261u;
    for (char c : serial) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    char text[40];
    std::snprintf(text, sizeof(text), "5A560001-0000-0000-0000-%012X", hash);
    return text;
}

}  // namespace

std::vector<uint8_t> BuildDeviceDescriptor(const U3V_USB_IDENTITY& usb) {
    std::vector<uint8_t> bytes = {18, 1};
    Put16(bytes, usb.BcdUSB);
    // The last byte is endpoint 0's packet size: an exponent for SuperSpeed, where 9 means 512
    // bytes, and a plain byte count otherwise.
    bytes.insert(bytes.end(), {usb.DeviceClass, usb.DeviceSubClass, usb.DeviceProtocol,
                               static_cast<uint8_t>(IsSuperSpeed(usb) ? 9 : 64)});
    Put16(bytes, SIM_VENDOR_ID);
    Put16(bytes, SIM_PRODUCT_ID);
    Put16(bytes, 0x0100);
    bytes.insert(bytes.end(), {STRING_VENDOR, STRING_MODEL, STRING_SERIAL, usb.NumConfigurations});
    return bytes;
}

std::vector<uint8_t> BuildConfigurationDescriptor(const U3V_USB_IDENTITY& usb) {
    std::vector<uint8_t> bytes = {9, 2, 0, 0, 3, 1, 0, 0x80, 112};
    // The association groups three interfaces starting at number 0, so it must match the
    // interfaces appended below.
    bytes.insert(bytes.end(), {8, 11, 0, 3, 0xEF, 0x05, 0x00, 0});
    AppendInterface(bytes, 0, 2, 0);
    AppendDeviceInfo(bytes, usb);
    AppendBulkEndpoint(bytes, EP_CONTROL_IN, usb);
    AppendBulkEndpoint(bytes, EP_CONTROL_OUT, usb);
    AppendInterface(bytes, 1, 1, 1);
    AppendBulkEndpoint(bytes, EP_EVENT_IN, usb);
    AppendInterface(bytes, 2, 1, 2);
    AppendBulkEndpoint(bytes, EP_STREAM_IN, usb);
    // The total length is known only now and replaces the two zeros written at the start: 116
    // bytes with SuperSpeed companions, 92 without.
    bytes[2] = static_cast<uint8_t>(bytes.size());
    bytes[3] = static_cast<uint8_t>(bytes.size() >> 8);
    return bytes;
}

std::vector<uint8_t> EncodeStringDescriptor(const std::string& text) {
    const size_t characters = std::min(text.size(), MAX_STRING_CHARACTERS);
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(2 + 2 * characters), 3};
    // Each byte becomes one UTF-16 unit, so "SIM0001" takes 16 bytes with the header. The cast
    // keeps a negative char from being sign-extended.
    for (size_t i = 0; i < characters; ++i) Put16(bytes, static_cast<uint8_t>(text[i]));
    return bytes;
}

std::vector<uint8_t> BuildStringDescriptor(uint8_t index, const CAMERA_IDENTITY& identity,
                                           const std::string& userName) {
    switch (index) {
        // The language list holds one entry, 0x0409, US English.
        case 0: return {4, 3, 0x09, 0x04};
        case STRING_VENDOR: return EncodeStringDescriptor(identity.VendorName);
        case STRING_MODEL: return EncodeStringDescriptor(identity.ModelName);
        case STRING_SERIAL: return EncodeStringDescriptor(identity.SerialNumber);
        case STRING_GUID: return EncodeStringDescriptor(GuidText(identity.SerialNumber));
        case STRING_FAMILY: return EncodeStringDescriptor(identity.FamilyName);
        case STRING_VERSION: return EncodeStringDescriptor(identity.DeviceVersion);
        case STRING_MANUFACTURER_INFO: return EncodeStringDescriptor(identity.ManufacturerInfo);
        case STRING_USER_NAME: return EncodeStringDescriptor(userName);
        default: return {};
    }
}

}  // namespace ZvSim
