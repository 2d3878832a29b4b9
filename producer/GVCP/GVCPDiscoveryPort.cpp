/*
 * Sends a GVCP discovery command and waits for an answer that carries the same request id and
 * passes the vendor MAC filter. The constructor loads the filter and enlarges the socket's receive
 * buffer. A send then draws a new id, and the receive loop tests each datagram against it, so a
 * receive belongs to the latest send. One receive returns one answer; collecting several devices
 * takes several calls.
 */
#include "GVCPDiscoveryPort.h"

#include "GvcpError.h"
#include "GvcpProtocol.h"
#include "UdpComm.h"
#include "UdpSocket.h"
#include "os/OSAPI.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

// The OS layer of the module that links this library, released on every path.
class COSAPIHolder {
public:
    COSAPIHolder() : m_api(CreateOSAPI()) {}
    ~COSAPIHolder() { ReleaseOSAPI(m_api); }
    // A copy would release the same OS layer a second time.
    COSAPIHolder(const COSAPIHolder&) = delete;
    COSAPIHolder& operator=(const COSAPIHolder&) = delete;
    IOSAPI* operator->() const { return m_api; }

private:
    IOSAPI* m_api;
};

constexpr uint32_t kVendorMacResource = 127;
// The answers of a full device list (about 1.3 KB each as the kernel counts them) stay queued
// while a busy host has not yet scheduled the receiving thread.
constexpr int kDiscoveryReceiveBytes = 2 << 20;

}  // namespace

CGVCPDiscoveryPort::CGVCPDiscoveryPort(uint32_t adapterAddress, bool broadcast, const REQUEST_ID_SEED& seed)
    : CGVPort(adapterAddress, broadcast, seed) {
    // The filter is optional: a failed load leaves it empty, which accepts every maker, instead of
    // failing the whole port.
    try {
        m_vendorMac = __GetVendorMacFlag();
    } catch (...) {
        m_vendorMac.clear();
    }
    if (m_vendorMac == "-") m_vendorMac.clear();
    EnlargeUdpReceiveBuffer(m_socket->GetSocket(), kDiscoveryReceiveBytes);
}

std::string CGVCPDiscoveryPort::__GetVendorMacFlag() {
    char text[17] = {};
    COSAPIHolder api;
    const size_t length = api->LoadString(kVendorMacResource, text, sizeof(text));
    if (length == 0) GVCP_THROW(-1001, "LoadString Failed !");
    return std::string(text, length);
}

void CGVCPDiscoveryPort::SendDiscoveryPacket(uint32_t destination) {
    const uint16_t id = __GetNewReqID();
    const uint8_t flags =
        destination == GVCP_LIMITED_BROADCAST ? GVCP_FLAG_ACK_REQUIRED | GVCP_FLAG_BROADCAST_ACK : GVCP_FLAG_ACK_REQUIRED;
    uint8_t command[GVCP_HEADER_SIZE];
    // The command has no payload, so its length field is 0 and the datagram is the 8 header bytes
    // alone.
    WriteCmdHeader(command, {flags, DISCOVERY_CMD, 0, id});
    m_socket->Send(command, sizeof(command), destination, GVCP_PORT, nullptr);
}

bool CGVCPDiscoveryPort::__IsAcceptable(const uint8_t* acknowledge, uint32_t received) const {
    // Size comes first, because the header and MAC are read at fixed offsets. The MAC starts at
    // payload offset 10, thus at byte 8 + 10 = 18.
    if (received != DISCOVERY_ACK_SIZE) return false;
    const GVCP_ACK_HEADER header = ReadAckHeader(acknowledge);
    return header.answer == DISCOVERY_ACK && header.ackId == __CurrentReqID() &&
           MacMatchesPrefix(acknowledge + 18, m_vendorMac.data(), m_vendorMac.size());
}

void CGVCPDiscoveryPort::RecvDiscoveryPacket(uint8_t* acknowledge, uint32_t timeoutMs) {
    const ULONGLONG start = ZvOS::GetTickCount64();
    ULONGLONG elapsed = 0;
    while (elapsed < timeoutMs) {
        uint32_t source = 0;
        uint32_t sourcePort = 0;
        uint32_t received = 0;
        m_socket->Receive(acknowledge, DISCOVERY_ACK_SIZE, &source, &sourcePort, &received,
                          timeoutMs - static_cast<uint32_t>(elapsed));
        if (__IsAcceptable(acknowledge, received)) return;
        const ULONGLONG now = ZvOS::GetTickCount64();
        // A tick count that has not moved is taken as 1 ms. After a rejected datagram at 300 ms of
        // a 1000 ms budget the next wait is 700 ms; the loop condition keeps that subtraction from
        // wrapping.
        elapsed = now > start ? now - start : 1;
    }
    GVCP_THROW(-1011, "Timeout!");
}

}  // namespace Client
}  // namespace GenICam
