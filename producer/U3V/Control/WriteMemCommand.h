// The WRITEMEM command: header, address and up to L_cmd - 20 data bytes.
#pragma once

#include <vector>

#include "Command.h"

namespace GenICam {
namespace U3V {

class CWriteMemCommand : public CCommand {
public:
    // maxCommandLength above what the 16-bit length field can carry is capped.
    CWriteMemCommand(std::shared_ptr<USB::CBulkEndpoint> commandOut, std::shared_ptr<CResynchronization> resync,
                     uint32_t maxCommandLength);

    void SetWriteMemCommand(uint16_t requestId, uint64_t address, const void* data, uint32_t size);
    void SendCommand(uint32_t timeout);
    uint32_t GetMaxPayload() const;

private:
    uint32_t m_maxCommandLength;
    std::vector<uint8_t> m_packet;
};

}  // namespace U3V
}  // namespace GenICam
