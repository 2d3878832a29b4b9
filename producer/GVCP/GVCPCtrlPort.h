// The control channel to one GigE Vision device: register and memory access, taking control
// through CCP and reading the device's access status. One transaction is one command and its
// acknowledge, tried up to the retry count with one request id, again only after a time-out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GVPort.h"
#include "GvcpProtocol.h"
#include "RegisterMap/FeaturePort.h"
#include "os/CriticalSection.h"

namespace GenICam {
namespace Client {

class CGVCPCtrlPort : public CGVPort, public IFeaturePort {
public:
    CGVCPCtrlPort(uint32_t adapterAddress, uint32_t deviceAddress, const REQUEST_ID_SEED& seed = REQUEST_ID_SEED());
    ~CGVCPCtrlPort() override;

    // CCP 2 takes control, 1 exclusive access, 0 gives control back.
    virtual void SetPrivilege(uint32_t value);
    // A DEVICE_ACCESS_STATUS from CCP; never raises.
    virtual int32_t GetAccessStatus();

    // Register values travel in network byte order both ways; the caller converts.
    void ReadRegList(const uint64_t addresses[], uint32_t values[], size_t* piCount) override;
    void WriteRegList(const uint64_t addresses[], const uint32_t values[], size_t* piCount) override;
    void ReadMem(uint64_t address, uint32_t buffer[], size_t* piSize) override;
    void WriteMem(uint64_t address, const uint32_t buffer[], size_t* piSize) override;

    void GetRetryCount(uint32_t* count) const { *count = m_retryCount; }
    void SetRetryCount(uint32_t count) { m_retryCount = count; }
    void GetTimeout(uint32_t* timeoutMs) const { *timeoutMs = m_timeoutMs; }
    void SetTimeout(uint32_t timeoutMs) { m_timeoutMs = timeoutMs; }

private:
    template <typename Exchange>
    bool __RunTries(Exchange exchange);

    void __SendReadRegCmd(uint16_t id, const uint64_t addresses[], size_t count);
    void __SendWriteRegCmd(uint16_t id, const uint64_t addresses[], const uint32_t values[], size_t count);
    void __SendReadMemCmd(uint16_t id, uint64_t address, uint32_t length);
    void __SendWriteMemCmd(uint16_t id, uint64_t address, const uint8_t* data, uint32_t length);
    void __Send(uint32_t length);

    void __RecvReadRegCmdAck(uint16_t id, uint32_t values[], size_t* piCount, size_t asked);
    void __RecvWriteRegCmdAck(uint16_t id, size_t* piCount);
    void __RecvReadMemCmdAck(uint16_t id, uint8_t* buffer, uint32_t piece, uint32_t& received);
    void __RecvWriteMemCmdAck(uint16_t id, uint32_t piece, uint32_t& written);
    ACK_PAYLOAD __AwaitAck(uint16_t id, uint16_t answer, uint32_t expectedSize);
    void __CheckStatus(uint16_t status);

    void __ReadMemLimited(uint64_t address, uint8_t* buffer, uint32_t piece, uint32_t& received);
    void __WriteMemLimited(uint64_t address, const uint8_t* data, uint32_t piece, uint32_t& written);
    void __CheckAddr(uint64_t address);

    uint32_t m_retryCount;
    uint32_t m_timeoutMs;
    uint32_t m_deviceAddress;
    CRITICAL_SECTION m_lock;
    uint8_t m_command[GVCP_PACKET_BUFFER];
    uint8_t m_ack[GVCP_PACKET_BUFFER];
};

}  // namespace Client
}  // namespace GenICam
