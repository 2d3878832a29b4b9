/*
 * Builds a U3V memory write in one buffer, allocated once and reused, and sends it. The packet
 * must be filled before it is sent, because the send takes its length from the header stored
 * there, and a later fill overwrites the earlier one.
 */
#include "WriteMemCommand.h"

#include <cstring>

#include "Errors/TLException.h"
#include "U3VLimits.h"
#include "U3VPacketFields.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace U3V {

CWriteMemCommand::CWriteMemCommand(std::shared_ptr<USB::CBulkEndpoint> commandOut,
                                   std::shared_ptr<CResynchronization> resync, uint32_t maxCommandLength)
    : CCommand(std::move(commandOut), std::move(resync)), m_maxCommandLength(CappedTransferLength(maxCommandLength)) {
    // A limit of 20 leaves no room for data; 21 allows one byte.
    if (maxCommandLength <= WRITE_MEM_CMD_HEADER_SIZE)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "TL Error: invalid parameter");
    m_packet.assign(m_maxCommandLength, 0);
}

uint32_t CWriteMemCommand::GetMaxPayload() const { return m_maxCommandLength - WRITE_MEM_CMD_HEADER_SIZE; }

void CWriteMemCommand::SetWriteMemCommand(uint16_t requestId, uint64_t address, const void* data, uint32_t size) {
    if (data == nullptr || size > GetMaxPayload()) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    // The length field counts the 8 address bytes too: 4 data bytes store 12.
    StoreCommandHeader(m_packet.data(), WRITEMEM_CMD, static_cast<uint16_t>(size + 8), requestId);
    StoreLE(m_packet.data() + 12, address, 8);
    std::memcpy(m_packet.data() + WRITE_MEM_CMD_HEADER_SIZE, data, size);
}

void CWriteMemCommand::SendCommand(uint32_t timeout) {
    const uint32_t length = LoadU16(m_packet.data() + OFFSET_SCD_LENGTH) + U3V_HEADER_SIZE;
    _SendCommand(m_packet.data(), length, timeout);
}

}  // namespace U3V
}  // namespace GenICam
