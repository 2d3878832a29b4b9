// One discovery socket on one adapter: sends DISCOVERY_CMD, takes the acknowledges of its last request.
#pragma once

#include <cstdint>

#include "UdpComm.h"

namespace GenICam {
namespace Client {

constexpr uint32_t DISCOVERY_ACK_LENGTH = 256;

class CGVCPDiscoveryPort {
public:
    CGVCPDiscoveryPort(uint32_t adapterAddress, bool broadcast);
    ~CGVCPDiscoveryPort();
    CGVCPDiscoveryPort(const CGVCPDiscoveryPort&) = delete;
    CGVCPDiscoveryPort& operator=(const CGVCPDiscoveryPort&) = delete;

    void SendDiscoveryPacket(uint32_t destination);
    // True at the first datagram of exactly 256 bytes acknowledging the last request; -1011 "Timeout!"
    // when none came in time; the socket's own errors pass through.
    bool RecvDiscoveryPacket(uint8_t (&ack)[DISCOVERY_ACK_LENGTH], uint32_t timeoutMs);
    uint16_t RequestId() const { return m_requestId; }

private:
    CUdpComm m_comm;
    uint16_t m_requestId;
};

}  // namespace Client
}  // namespace GenICam
