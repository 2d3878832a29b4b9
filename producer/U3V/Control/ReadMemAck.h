// The READMEM acknowledge: header and the register data read.
#pragma once

#include <vector>

#include "Ack.h"

namespace GenICam {
namespace U3V {

class CReadMemAck : public CAck {
public:
    // maxAckLength above what the 16-bit length field can carry is capped.
    CReadMemAck(std::shared_ptr<USB::CBulkEndpoint> ackIn, std::shared_ptr<CResynchronization> resync,
                uint32_t maxAckLength);

    void ReceiveAck(uint32_t timeout, uint16_t requestId);
    uint16_t GetScdLength() const;
    void GetMemoryReadData(void* destination, uint64_t size) const;
    uint32_t GetMaxPayload() const;

private:
    std::vector<uint8_t> m_buffer;
};

}  // namespace U3V
}  // namespace GenICam
