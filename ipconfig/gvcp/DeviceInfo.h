// A camera as the tool lists it: the discovery record shared with the producer (fields read from
// the 256-byte DISCOVERY_ACK, text fields bounded by their areas) and the access status read after.
#pragma once

#include <cstdint>
#include <string>

#include "GvcpWire.h"

namespace GenICam {
namespace Client {

class CDeviceInfo : public CDiscoveryRecord {
public:
    // The packet must hold 256 bytes.
    explicit CDeviceInfo(const uint8_t* ack) : CDiscoveryRecord(ack) {}

    uint32_t GetAccessStatus() const { return m_accessStatus; }
    void SetAccessStatus(uint32_t status) { m_accessStatus = status; }

    // Whether the tree must show the camera anew: identity, addresses, configuration, access and
    // the user-defined name, which the next save writes back.
    bool operator==(const CDeviceInfo& other) const;
    bool operator!=(const CDeviceInfo& other) const { return !(*this == other); }

private:
    uint32_t m_accessStatus = 0;
};

}  // namespace Client
}  // namespace GenICam
