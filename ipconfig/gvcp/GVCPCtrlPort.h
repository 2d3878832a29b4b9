// A control port from an adapter address to one device: register reads and the access status.
#pragma once

#include <cstdint>

#include "UdpComm.h"

namespace GenICam {
namespace Client {

// The GenTL device access status values, plus the tool's 1000 for a device status 0xC000.
enum ACCESS_STATUS : uint32_t {
    ACCESS_UNKNOWN = 0,
    ACCESS_READWRITE = 1,
    ACCESS_READONLY = 2,
    ACCESS_NOACCESS = 3,
    ACCESS_STATUS_C000 = 1000,
};

class CGVCPCtrlPort {
public:
    static constexpr uint32_t TRIES = 3;
    static constexpr uint32_t ANSWER_MS = 500;

    CGVCPCtrlPort(uint32_t adapterAddress, uint32_t deviceAddress);
    ~CGVCPCtrlPort();
    CGVCPCtrlPort(const CGVCPCtrlPort&) = delete;
    CGVCPCtrlPort& operator=(const CGVCPCtrlPort&) = delete;

    // Up to three tries of 500 ms, retried only after a time-out, all with one request id.
    // A refusing device status raises -1005 (0x8006) or -1001, the status kept in DeviceStatus.
    uint32_t ReadReg(uint32_t address);
    // Never raises: the CCP value mapped to an access status.
    uint32_t GetAccessStatus();
    uint16_t DeviceStatus() const { return m_deviceStatus; }

private:
    bool __ReadOnce(uint32_t address, uint16_t requestId, uint32_t& value);

    CUdpComm m_comm;
    uint32_t m_device;
    uint16_t m_requestId;
    uint16_t m_deviceStatus = 0;
};

}  // namespace Client
}  // namespace GenICam
