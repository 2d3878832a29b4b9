/*
 * Answers USB descriptor requests from a copy of what sysfs holds, without opening the device. The
 * constructor reads the strings and descriptors once; ControlTransfer then decodes the setup
 * packet, lets __Descriptor build the reply and cuts it to the size asked for. Other control
 * requests, bulk transfers and pipe operations are refused with access denied.
 */
#include "UsbfsAttributeLink.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "os/Win32.h"

namespace ZvU3VDriver {

namespace {

constexpr uint8_t GET_DESCRIPTOR_FROM_DEVICE = 0x80;
constexpr uint8_t GET_DESCRIPTOR = 6;
constexpr uint8_t DEVICE_DESCRIPTOR = 1;
constexpr uint8_t CONFIGURATION_DESCRIPTOR = 2;
constexpr uint8_t STRING_DESCRIPTOR = 3;
constexpr size_t DEVICE_DESCRIPTOR_SIZE = 18;
constexpr size_t MANUFACTURER_INDEX = 14;
constexpr size_t PRODUCT_INDEX = 15;
constexpr size_t SERIAL_INDEX = 16;
constexpr size_t MAX_STRING_CHARACTERS = 126;

// Gives the first line without its line break, or an empty string when the file cannot be read.
std::string Attribute(const std::string& folder, const char* name) {
    std::ifstream file(folder + "/" + name);
    std::string value;
    std::getline(file, value);
    return value;
}

std::vector<uint8_t> StringDescriptor(const std::string& text) {
    // The length must fit in one byte: 126 characters give 2 + 2 * 126 = 254, while 127 would give
    // 256 and wrap to 0.
    const size_t characters = std::min(text.size(), MAX_STRING_CHARACTERS);
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(2 + 2 * characters), STRING_DESCRIPTOR};
    // Each character takes two bytes, low byte first: "AB" becomes 06 03 41 00 42 00.
    for (size_t i = 0; i < characters; ++i) bytes.insert(bytes.end(), {static_cast<uint8_t>(text[i]), 0});
    return bytes;
}

}  // namespace

CUsbfsAttributeLink::CUsbfsAttributeLink(const std::string& sysfsFolder)
    : m_manufacturer(Attribute(sysfsFolder, "manufacturer")),
      m_product(Attribute(sysfsFolder, "product")),
      m_serial(Attribute(sysfsFolder, "serial")) {
    std::ifstream file(sysfsFolder + "/descriptors", std::ios::binary);
    m_descriptors.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // Later code relies on these 18 bytes when it copies the device descriptor and reads the
    // string indexes at 14 to 16. The cast matters, as callers catch a DWORD and a handler matches
    // by type.
    if (m_descriptors.size() < DEVICE_DESCRIPTOR_SIZE) throw static_cast<DWORD>(ZvOS::ERROR_ACCESS_DENIED);
}

std::vector<uint8_t> CUsbfsAttributeLink::__Descriptor(uint8_t type, uint8_t index) const {
    const auto begin = m_descriptors.begin();
    switch (type) {
        case DEVICE_DESCRIPTOR: return std::vector<uint8_t>(begin, begin + DEVICE_DESCRIPTOR_SIZE);
        case CONFIGURATION_DESCRIPTOR: return std::vector<uint8_t>(begin + DEVICE_DESCRIPTOR_SIZE, m_descriptors.end());
        case STRING_DESCRIPTOR:
            // String 0 lists the languages; its single entry is 0x0409, US English. Answering it
            // first also keeps an index of 0 in the device descriptor, meaning no string, from
            // matching below.
            if (index == 0) return {4, STRING_DESCRIPTOR, 0x09, 0x04};
            if (index == m_descriptors[MANUFACTURER_INDEX]) return StringDescriptor(m_manufacturer);
            if (index == m_descriptors[PRODUCT_INDEX]) return StringDescriptor(m_product);
            if (index == m_descriptors[SERIAL_INDEX]) return StringDescriptor(m_serial);
            // Other strings only the camera itself could tell.
            return StringDescriptor("");
        default: return {};
    }
}

uint32_t CUsbfsAttributeLink::ControlTransfer(const uint8_t* setup, uint8_t* data, uint32_t length, uint32_t,
                                              uint32_t* transferred) {
    *transferred = 0;
    if (setup[0] != GET_DESCRIPTOR_FROM_DEVICE || setup[1] != GET_DESCRIPTOR) return ZvOS::ERROR_ACCESS_DENIED;
    // The setup packet holds the descriptor type in byte 3 and its index in byte 2.
    const std::vector<uint8_t> bytes = __Descriptor(setup[3], setup[2]);
    // An unknown type, or a device without configuration bytes, ends here as a stall.
    if (bytes.empty()) return ZvSim::USB_STALL;
    // The smallest of the three sizes wins: a buffer of 255, a wLength of 9 and 200 bytes at hand
    // copy 9. A short reply still counts as success.
    const uint32_t wLength = static_cast<uint32_t>(setup[6] | setup[7] << 8);
    *transferred = std::min({length, wLength, static_cast<uint32_t>(bytes.size())});
    std::memcpy(data, bytes.data(), *transferred);
    return ZvSim::USB_OK;
}

void CUsbfsAttributeLink::SubmitBulk(uint8_t, void*, uint32_t, uint32_t, const void*,
                                     ZvSim::BULK_COMPLETION completion, HOLD_NOTICE) {
    // Runs on the caller's thread before SubmitBulk returns, so the caller must not hold a lock
    // that the completion takes.
    completion(ZvOS::ERROR_ACCESS_DENIED, 0);
}

uint32_t CUsbfsAttributeLink::AbortPipe(uint8_t) { return ZvOS::ERROR_ACCESS_DENIED; }
uint32_t CUsbfsAttributeLink::ResetPipe(uint8_t) { return ZvOS::ERROR_ACCESS_DENIED; }
uint32_t CUsbfsAttributeLink::Recover() { return ZvOS::ERROR_ACCESS_DENIED; }

}  // namespace ZvU3VDriver
