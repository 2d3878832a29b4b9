/*
 * Finds cameras by sending a discovery command and collecting the answers one at a time. Each send
 * takes a new request id, and the receiver accepts only answers with that id, so late answers to
 * an earlier request are dropped. One call returns one answer; a caller repeats it for further
 * cameras until the time-out is raised.
 */
#include "GVCPDiscoveryPort.h"

#include <os/Win32.h>

#include <cstdint>

#include "AppException.h"
#include "GvcpWire.h"

namespace GenICam {
namespace Client {

CGVCPDiscoveryPort::CGVCPDiscoveryPort(uint32_t adapterAddress, bool broadcast)
    // A pseudo-random start taken from the object's address; 0 is no request id.
    : m_requestId(uint16_t((reinterpret_cast<uintptr_t>(this) >> 4) % 0xFFFF)) {
    if (m_requestId == 0) m_requestId = 1;
    m_comm.Open(adapterAddress, 0, broadcast);
}

CGVCPDiscoveryPort::~CGVCPDiscoveryPort() { m_comm.Close(); }

void CGVCPDiscoveryPort::SendDiscoveryPacket(uint32_t destination) {
    // The ids sent run from 2 to 0xFFFF: a start value of 1 is raised before the first send, and
    // after 0xFFFF comes 2.
    m_requestId = m_requestId == 0xFFFF ? 2 : uint16_t(m_requestId + 1);
    uint8_t command[GVCP_HEADER_SIZE];
    WriteCmdHeader(command, {GVCP_FLAG_ACK_REQUIRED | GVCP_FLAG_BROADCAST_ACK, DISCOVERY_CMD, 0, m_requestId});
    uint32_t sent = 0;
    m_comm.Send(command, sizeof(command), destination, GVCP_PORT, &sent);
    if (sent != sizeof(command))
        ZV_THROW_IN("CGVCPDiscoveryPort::SendDiscoveryPacket", GC_ERR_IO, "CGVCPDiscoveryPort::SendDiscoveryPacket Failed");
}

bool CGVCPDiscoveryPort::RecvDiscoveryPacket(uint8_t (&ack)[DISCOVERY_ACK_LENGTH], uint32_t timeoutMs) {
    const uint64_t start = ZvOS::GetTickCount64();
    for (;;) {
        const uint64_t elapsed = ZvOS::GetTickCount64() - start;
        // The clock starts anew with each call and runs on over skipped datagrams. A time-out of 0
        // ends the loop before anything is received.
        if (elapsed >= timeoutMs) break;
        uint32_t address = 0, received = 0;
        uint16_t port = 0;
        m_comm.Receive(ack, sizeof(ack), &address, &port, &received, uint32_t(timeoutMs - elapsed));
        // CDeviceInfo needs a full 256 bytes, so a shorter datagram must not be returned as an
        // answer.
        if (received != DISCOVERY_ACK_LENGTH) continue;
        const GVCP_ACK_HEADER header = ReadAckHeader(ack);
        if (header.answer == DISCOVERY_ACK && header.ackId == m_requestId) return true;
    }
    ZV_THROW_IN("CGVCPDiscoveryPort::RecvDiscoveryPacket", GC_ERR_TIMEOUT, "Timeout!");
}

}  // namespace Client
}  // namespace GenICam
