// The READMEM command: one fixed 24-byte packet.
#pragma once

#include "Command.h"

namespace GenICam {
namespace U3V {

class CReadMemCommand : public CCommand {
public:
    CReadMemCommand(std::shared_ptr<USB::CBulkEndpoint> commandOut, std::shared_ptr<CResynchronization> resync);

    void SetReadMemCommand(uint16_t requestId, uint64_t address, uint16_t readLength);
    void SendCommand(uint32_t timeout);

private:
    uint8_t m_packet[24] = {};
};

}  // namespace U3V
}  // namespace GenICam
