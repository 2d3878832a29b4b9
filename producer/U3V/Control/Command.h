// Sends one command packet on the control interface's bulk-out endpoint.
#pragma once

#include <cstdint>
#include <memory>

namespace GenICam {
namespace USB {
class CBulkEndpoint;
}

namespace U3V {

class CResynchronization;

class CCommand {
public:
    CCommand(std::shared_ptr<USB::CBulkEndpoint> commandOut, std::shared_ptr<CResynchronization> resync);

protected:
    // A failed transfer resynchronises the channel and passes its error on.
    void _SendCommand(uint8_t* packet, uint32_t length, uint32_t timeout);

private:
    std::shared_ptr<USB::CBulkEndpoint> m_commandOut;
    std::shared_ptr<CResynchronization> m_resync;
};

}  // namespace U3V
}  // namespace GenICam
