/*
 * Fills the fixed read request in place and sends it; the packet is kept, so it can be sent again
 * unchanged.
 */
#include "ReadMemCommand.h"

#include "U3VPacketFields.h"

namespace GenICam {
namespace U3V {

CReadMemCommand::CReadMemCommand(std::shared_ptr<USB::CBulkEndpoint> commandOut,
                                 std::shared_ptr<CResynchronization> resync)
    : CCommand(std::move(commandOut), std::move(resync)) {}

void CReadMemCommand::SetReadMemCommand(uint16_t requestId, uint64_t address, uint16_t readLength) {
    // The header's length field counts what follows the header: 8 address bytes, 2 zero bytes and
    // 2 length bytes, 12 in all.
    StoreCommandHeader(m_packet, READMEM_CMD, READ_MEM_CMD_SIZE - U3V_HEADER_SIZE, requestId);
    StoreLE(m_packet + 12, address, 8);
    StoreLE(m_packet + 20, 0, 2);
    StoreLE(m_packet + 22, readLength, 2);
}

void CReadMemCommand::SendCommand(uint32_t timeout) { _SendCommand(m_packet, READ_MEM_CMD_SIZE, timeout); }

}  // namespace U3V
}  // namespace GenICam
