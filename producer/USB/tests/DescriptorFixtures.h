// Descriptor bytes for scripted devices: a well-formed USB3 Vision camera and its parts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ScriptedDevice.h"

namespace ZvTest {

using BYTES = std::vector<uint8_t>;

// Concatenates the parts in order without checking them, which lets tests build malformed
// configurations too.
inline BYTES Join(std::initializer_list<BYTES> parts) {
    BYTES all;
    for (const BYTES& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The defaults describe a USB 3.0 camera whose control packet size is 2 to the power 9, or 512.
// Multi-byte values are written low byte first.
inline BYTES DeviceDescriptor(uint16_t bcdUSB = 0x0300, uint8_t maxPacket0 = 9, uint8_t configurations = 1,
                              uint8_t deviceClass = 0xEF) {
    return {18, 1, static_cast<uint8_t>(bcdUSB), static_cast<uint8_t>(bcdUSB >> 8), deviceClass, 0x02, 0x01,
            maxPacket0, 0x56, 0x5A, 0x01, 0x00, 0x00, 0x01, 1, 2, 3, configurations};
}

inline BYTES Association() { return {8, 11, 0, 3, 0xEF, 0x05, 0x00, 0}; }
// The alternate setting is fixed at 0. The endpoint count is written as given, so it must be
// matched by the descriptors placed after it.
inline BYTES Interface(uint8_t number, uint8_t endpoints, uint8_t protocol) {
    return {9, 4, number, 0, endpoints, 0xEF, 0x05, protocol, 0};
}
// The packet size bytes 0x00, 0x04 mean 1024; attribute 2 marks a bulk endpoint, 3 below an
// interrupt one.
inline BYTES Bulk(uint8_t address) { return {7, 5, address, 2, 0x00, 0x04, 0}; }
inline BYTES Interrupt(uint8_t address) { return {7, 5, address, 3, 0x08, 0x00, 1}; }
inline BYTES Companion() { return {6, 0x30, 15, 0, 0, 0}; }
// String indexes: GUID 4, vendor 1, model 2, family 5, version 6, info 7, serial 3, user name 8.
inline BYTES DeviceInfo(uint8_t speeds = 0x0C) {
    return {20, 0x24, 1, 0, 0, 1, 0, 0, 0, 1, 0, 4, 1, 2, 5, 6, 7, 3, 8, speeds};
}

inline BYTES Configuration(uint8_t interfaces, const BYTES& body) {
    // The total includes the 9 bytes of the head: the standard camera has 107 bytes of body,
    // giving 116. The interface count is passed separately, so a test can let it disagree with the
    // body.
    const size_t total = 9 + body.size();
    return Join({{9, 2, static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8), interfaces, 1, 0, 0x80, 50}, body});
}

inline BYTES CameraConfiguration(uint8_t speeds = 0x0C) {
    return Configuration(3, Join({Association(), Interface(0, 2, 0), DeviceInfo(speeds), Bulk(0x81), Companion(),
                                  Bulk(0x01), Companion(), Interface(1, 1, 1), Bulk(0x82), Companion(),
                                  Interface(2, 1, 2), Bulk(0x83), Companion()}));
}

inline BYTES StringDescriptor(const std::string& text) {
    // The length byte covers header and text: "Cam" gives 8. It holds up to 126 characters.
    BYTES bytes = {static_cast<uint8_t>(2 + 2 * text.size()), 3};
    for (char c : text) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
    return bytes;
}

inline SCRIPT CameraScript(const BYTES& configuration = CameraConfiguration(), const BYTES& device = DeviceDescriptor()) {
    // Keys are descriptor type and index; these two answers are what the CUSBAPI constructor asks
    // for.
    SCRIPT script;
    script.Descriptors[{1, 0}] = device;
    script.Descriptors[{2, 0}] = configuration;
    return script;
}

}  // namespace ZvTest
