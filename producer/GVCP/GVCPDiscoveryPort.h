// Sends one DISCOVERY_CMD and waits for one acceptable DISCOVERY_ACK, leaving out devices of other
// makers by their MAC prefix (string resource 127; "-" or no entry lists every maker).
#pragma once

#include <cstdint>
#include <string>

#include "GVPort.h"

namespace GenICam {
namespace Client {

class CGVCPDiscoveryPort : public CGVPort {
public:
    CGVCPDiscoveryPort(uint32_t adapterAddress, bool broadcast, const REQUEST_ID_SEED& seed = REQUEST_ID_SEED());

    // Takes a new request id; flags 0x11 to the limited broadcast address, else 0x01.
    virtual void SendDiscoveryPacket(uint32_t destination);
    // The first acknowledge of the current id that passes the filter, whole, into 256 bytes. The
    // sender plays no part: the device's address is in the payload.
    virtual void RecvDiscoveryPacket(uint8_t* acknowledge, uint32_t timeoutMs);

    const std::string& GetVendorMacFilter() const { return m_vendorMac; }

private:
    std::string __GetVendorMacFlag();
    bool __IsAcceptable(const uint8_t* acknowledge, uint32_t received) const;

    std::string m_vendorMac;
};

}  // namespace Client
}  // namespace GenICam
