/*
 * Receives the answer to a WRITEMEM command into a buffer allocated once, leaving the exchange to
 * the CAck base, which is given the expected acknowledge and request ids.
 */
#include "WriteMemAck.h"

#include "Errors/TLException.h"
#include "U3VLimits.h"
#include "U3VPacketFields.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace U3V {

CWriteMemAck::CWriteMemAck(std::shared_ptr<USB::CBulkEndpoint> ackIn, std::shared_ptr<CResynchronization> resync,
                           uint32_t maxAckLength)
    : CAck(std::move(ackIn), std::move(resync)) {
    // Lengths below 16 are refused and 70000 would be cut to 65547.
    if (maxAckLength < U3V_MIN_ACK_TRANSFER_LENGTH) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    m_buffer.assign(CappedTransferLength(maxAckLength), 0);
}

void CWriteMemAck::ReceiveAck(uint32_t timeout, uint16_t requestId) {
    _ReveiveAck(m_buffer.data(), static_cast<uint32_t>(m_buffer.size()), timeout, requestId, WRITEMEM_ACK);
}

}  // namespace U3V
}  // namespace GenICam
