/*
 * Reads a device register over UDP and derives the access status from one such read. Each read
 * sends a command, then takes datagrams until one from the device answers this request or the time
 * is up. Failures travel as exceptions whose code decides between another try and giving up; the
 * access query turns them into status values, so its callers need no handler.
 */
#include "GVCPCtrlPort.h"

#include <os/Win32.h>

#include "AppException.h"
#include "GvcpWire.h"

namespace GenICam {
namespace Client {

namespace {
constexpr uint16_t GEV_STATUS_C000 = 0xC000;
}

CGVCPCtrlPort::CGVCPCtrlPort(uint32_t adapterAddress, uint32_t deviceAddress)
    : m_device(deviceAddress), m_requestId(uint16_t(ZvOS::GetTickCount64() % 0xFFFF)) {
    // The remainder lies between 0 and 65534; 0 is replaced because it is not used as a request
    // id.
    if (m_requestId == 0) m_requestId = 1;
    m_comm.Open(adapterAddress, 0, false);
}

CGVCPCtrlPort::~CGVCPCtrlPort() { m_comm.Close(); }

uint32_t CGVCPCtrlPort::ReadReg(uint32_t address) {
    // Taken once for all tries, so a late answer to the first try is still accepted during the
    // second. The counter goes from 0xFFFF to 1 and skips 0.
    const uint16_t requestId = m_requestId;
    m_requestId = m_requestId == 0xFFFF ? 1 : uint16_t(m_requestId + 1);
    uint32_t value = 0;
    for (uint32_t attempt = 1;; ++attempt) {
        try {
            if (__ReadOnce(address, requestId, value)) return value;
        } catch (const CAppException& error) {
            // Time-outs one and two are swallowed, the third is passed on; a silent device thus
            // costs about 3 x 500 = 1500 ms. Other errors end the read at once.
            if (error.GetCode() != GC_ERR_TIMEOUT || attempt == TRIES) throw;
        }
    }
}

bool CGVCPCtrlPort::__ReadOnce(uint32_t address, uint16_t requestId, uint32_t& value) {
    uint8_t command[GVCP_HEADER_SIZE + 4];
    WriteCmdHeader(command, {GVCP_FLAG_ACK_REQUIRED, READREG_CMD, 4, requestId});
    WriteBE32(command + GVCP_HEADER_SIZE, address);
    uint32_t sent = 0;
    m_comm.Send(command, sizeof(command), m_device, GVCP_PORT, &sent);
    const uint64_t start = ZvOS::GetTickCount64();
    for (;;) {
        const uint64_t elapsed = ZvOS::GetTickCount64() - start;
        if (elapsed >= ANSWER_MS)
            ZV_THROW_IN("CGVCPCtrlPort::ReadReg", GC_ERR_TIMEOUT, "select() Timeout" ZV_GB_EXCLAMATION);
        uint8_t ack[GVCP_PACKET_BUFFER];
        uint32_t from = 0, received = 0;
        uint16_t port = 0;
        // Only the rest of the time is granted: after a foreign datagram at 120 ms, 380 ms remain.
        // Strangers cannot prolong the wait.
        m_comm.Receive(ack, sizeof(ack), &from, &port, &received, uint32_t(ANSWER_MS - elapsed));
        if (from != m_device) continue;
        ACK_PAYLOAD payload{};
        const EAckVerdict verdict = ReadAck(ack, received, requestId, READREG_ACK, payload);
        if (verdict == EAckVerdict::Foreign) continue;
        if (verdict == EAckVerdict::Invalid)
            ZV_THROW_IN("CGVCPCtrlPort::ReadReg", GC_ERR_IO, "Receive invalid acknowledge header.");
        // Kept before the throws below, because GetAccessStatus reads it in its handler.
        m_deviceStatus = payload.status;
        if (payload.status == GEV_STATUS_ACCESS_DENIED)
            ZV_THROW_IN("CGVCPCtrlPort::ReadReg", GC_ERR_ACCESS_DENIED, "Access denied, status 0x%x", payload.status);
        // An answer without data is refused too, before a value is read from it.
        if (payload.status != GEV_STATUS_SUCCESS || payload.count < 1)
            ZV_THROW_IN("CGVCPCtrlPort::ReadReg", GC_ERR_ERROR, "Device status 0x%x", payload.status);
        value = ReadBE32(payload.data);
        return true;
    }
}

uint32_t CGVCPCtrlPort::GetAccessStatus() {
    try {
        // The numbers differ between the two sides: register value 0 becomes status 1, and 1
        // becomes 3. Combined values such as 3 count as unknown.
        switch (ReadReg(REG_CCP)) {
        case 0: return ACCESS_READWRITE;
        case 1: return ACCESS_NOACCESS;
        case 2: return ACCESS_READONLY;
        default: return ACCESS_UNKNOWN;
        }
    } catch (const CAppException& error) {
        // Tested before the error code, since this status raises only the general GC_ERR_ERROR.
        if (m_deviceStatus == GEV_STATUS_C000) return ACCESS_STATUS_C000;
        if (error.GetCode() == GC_ERR_ACCESS_DENIED) return ACCESS_NOACCESS;
        return ACCESS_UNKNOWN;
    } catch (...) {
        return ACCESS_UNKNOWN;
    }
}

}  // namespace Client
}  // namespace GenICam
