/*
 * Changes a camera's IP configuration with two broadcast commands, and checks addresses against
 * the camera's record and its adapter. SetIPConfig sends the extended command with the new values
 * and waits for its acknowledge; the second command follows only if the first did not throw. Each
 * command opens its own socket on the adapter's address and closes it on leaving. Exceptions end
 * in SetIPConfig, which turns them into a reason text.
 */
#include "Device.h"

#include <os/Win32.h>

#include "ARP.h"
#include "AppException.h"
#include "GvcpWire.h"
#include "Interface.h"
#include "UdpComm.h"

namespace GenICam {
namespace Client {

namespace {
// Foreign or stale datagrams use up reads too, so three of them end the wait before the time-out.
constexpr uint32_t ACK_READS = 3;
// A camera stores the configuration in its flash before it answers, and a busy PC reads late:
// the acknowledge is awaited as long as a control read of the GigE producer may take.
constexpr uint64_t ACK_TIMEOUT_MS = 3000;
// The lines these messages have always carried; users and support quote them.
constexpr int LINE_ACK_STATUS = 407;
constexpr int LINE_NOT_ACKNOWLEDGED = 435;
const char* const FORCEIP_EX_METHOD = "GenICam::Client::CDevice::__SendForceIPExCmd";
}  // namespace

CDevice::CDevice(CTL* system, CInterface* adapter, std::shared_ptr<CDeviceInfo> record)
    : m_system(system), m_interface(adapter), m_record(std::move(record)) {}

bool CDevice::SetIPConfig(const char* ip, const char* mask, const char* gateway, const char* userName,
                          IP_CONFIG_MODE mode, std::string& error) {
    if (!ip || !mask || !gateway || !userName) {
        error = "{App}{Invalid parameter!}";
        return false;
    }
    try {
        __SendForceIPExCmd(ip, mask, gateway, userName, mode);
        // This command is sent without waiting for an acknowledge, so true means that the camera
        // accepted the first command and the second one went out.
        __SendForceIPCmd();
        return true;
    } catch (const CAppException& e) {
        error = e.GetDescription();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unexpected error!";
    }
    return false;
}

void CDevice::__SendForceIPExCmd(const char* ip, const char* mask, const char* gateway, const char* userName,
                                 IP_CONFIG_MODE mode) {
    std::string error;
    bool acknowledged = false;
    // The ID ties an acknowledge to this request; a late one for an earlier request fails the
    // ackId comparison below.
    const uint16_t requestId = IPCommandRequestId(ZvOS::GetTickCount64());
    uint8_t packet[FORCEIP_EX_CMD_SIZE];
    BuildForceIpExCmd(packet,
                      {m_record->GetMAC(), mode, m_calc.StringToIP(ip), m_calc.StringToIP(mask),
                       m_calc.StringToIP(gateway), userName},
                      requestId);
    CUdpComm comm;
    // Port 0 lets the system choose a free local port, to which the acknowledge comes back.
    comm.Open(m_interface->GetIP(), 0, true);
    // Set up after Open, which cleans up after itself on failure. From here on any exception
    // closes the socket.
    CUdpCommCloser closer(comm);
    uint32_t sent = 0;
    comm.Send(packet, sizeof(packet), GVCP_LIMITED_BROADCAST, GVCP_PORT, &sent);
    const uint64_t deadline = ZvOS::GetTickCount64() + ACK_TIMEOUT_MS;
    for (uint32_t read = 0; read < ACK_READS && !acknowledged; ++read) {
        uint8_t ack[FORCEIP_EX_ACK_SIZE] = {};
        uint32_t from = 0, received = 0;
        uint16_t port = 0;
        // Silence until the deadline ends the exchange with the channel's time-out.
        const uint64_t now = ZvOS::GetTickCount64();
        // The reads share one deadline: if the first took 1200 ms, the next may wait 1800 ms. A
        // time-out throws out of this method, and a text kept in error is then lost.
        comm.Receive(ack, sizeof(ack), &from, &port, &received, uint32_t(now < deadline ? deadline - now : 0));
        const GVCP_ACK_HEADER header = ReadAckHeader(ack);
        // Only the camera that was asked answers, from its GVCP port.
        const bool fromCamera = from == m_record->GetIP() && port == GVCP_PORT;
        // The buffer starts zeroed, so the header of a short datagram can be read before its
        // length is checked here.
        if (!fromCamera || received < FORCEIP_EX_ACK_SIZE || header.answer != FORCEIP_EX_ACK ||
            header.ackId != requestId) {
            error = "ACK error!";
            continue;
        }
        if (header.status == GEV_STATUS_INVALID_PARAMETER) {
            error = "IP Configuration is forbidden to set to device!";
            // A refusal is final, so the remaining reads are skipped and its text goes into the
            // exception.
            break;
        }
        if (header.status == GEV_STATUS_SUCCESS)
            acknowledged = true;
        else
            error = FormatString("{App}{%s:line[%d]}{ACK Status = 0x%x!}", FORCEIP_EX_METHOD, LINE_ACK_STATUS,
                                 header.status);
    }
    if (!acknowledged)
        throw CAppException(FORCEIP_EX_METHOD, LINE_NOT_ACKNOWLEDGED, GC_ERR_ERROR, error);
}

void CDevice::__SendForceIPCmd() {
    uint8_t packet[FORCEIP_CMD_SIZE];
    BuildForceIpCmd(packet, m_record->GetMAC(), IPCommandRequestId(ZvOS::GetTickCount64()));
    CUdpComm comm;
    comm.Open(m_interface->GetIP(), 0, true);
    CUdpCommCloser closer(comm);
    uint32_t sent = 0;
    comm.Send(packet, sizeof(packet), GVCP_LIMITED_BROADCAST, GVCP_PORT, &sent);
}

// Both sides are compared as numbers, so the spelling of the text does not matter beyond its
// parsing.
bool CDevice::IsCurrentIP(const char* ip) const { return m_calc.StringToIP(ip) == m_record->GetIP(); }

bool CDevice::__IsInAdapterSubnet(uint32_t address, uint32_t mask) const {
    const uint32_t adapterMask = m_interface->GetSubnetMask();
    return mask == adapterMask && (address & mask) == (m_interface->GetIP() & adapterMask);
}

// The gateway takes no part in the test.
bool CDevice::IsInNicSubnet(const char* ip, const char* mask, const char*) const {
    return __IsInAdapterSubnet(m_calc.StringToIP(ip), m_calc.StringToIP(mask));
}

bool CDevice::IsCurrentIPInNicSubnet() const {
    return __IsInAdapterSubnet(m_record->GetIP(), m_record->GetSubnetMask());
}

bool CDevice::IsIPAnsweringARP(const char* ip) const {
    return CARP::IsAddressInUse(m_interface->GetIPText().c_str(), ip);
}

// GetID returns a copy, so the ID passed on does not depend on this object surviving the call.
void CDevice::RemoveFromInterface() { m_interface->RemoveDevice(GetID()); }

}  // namespace Client
}  // namespace GenICam
