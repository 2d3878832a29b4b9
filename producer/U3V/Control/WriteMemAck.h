// The WRITEMEM acknowledge; its data is received but not interpreted.
#pragma once

#include <vector>

#include "Ack.h"

namespace GenICam {
namespace U3V {

class CWriteMemAck : public CAck {
public:
    CWriteMemAck(std::shared_ptr<USB::CBulkEndpoint> ackIn, std::shared_ptr<CResynchronization> resync,
                 uint32_t maxAckLength);

    void ReceiveAck(uint32_t timeout, uint16_t requestId);

private:
    std::vector<uint8_t> m_buffer;
};

}  // namespace U3V
}  // namespace GenICam
