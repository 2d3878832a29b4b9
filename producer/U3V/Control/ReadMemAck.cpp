/*
 * Receives the answer to a memory read into a buffer of its own and copies the data out.
 * ReceiveAck must have succeeded before the length and data are read, since both come from
 * whatever the buffer holds.
 */
#include "ReadMemAck.h"

#include <cstring>

#include "Errors/TLException.h"
#include "U3VLimits.h"
#include "U3VPacketFields.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace U3V {

CReadMemAck::CReadMemAck(std::shared_ptr<USB::CBulkEndpoint> ackIn, std::shared_ptr<CResynchronization> resync,
                         uint32_t maxAckLength)
    : CAck(std::move(ackIn), std::move(resync)) {
    // A limit of 12 or less would leave no room for data behind the header.
    if (maxAckLength <= U3V_HEADER_SIZE) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    // The buffer size also sets the largest read: 1024 bytes give a payload of 1012.
    m_buffer.assign(CappedTransferLength(maxAckLength), 0);
}

uint32_t CReadMemAck::GetMaxPayload() const { return static_cast<uint32_t>(m_buffer.size()) - U3V_HEADER_SIZE; }

void CReadMemAck::ReceiveAck(uint32_t timeout, uint16_t requestId) {
    _ReveiveAck(m_buffer.data(), static_cast<uint32_t>(m_buffer.size()), timeout, requestId, READMEM_ACK);
}

uint16_t CReadMemAck::GetScdLength() const { return LoadU16(m_buffer.data() + OFFSET_SCD_LENGTH); }

void CReadMemAck::GetMemoryReadData(void* destination, uint64_t size) const {
    if (destination == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "TL Error: invalid parameter");
    const uint16_t scdLength = GetScdLength();
    // Data shorter than the destination is accepted here and fills just its start; the control
    // port compares the lengths itself.
    if (size < scdLength) THROW_TL_EXCEPTION(GC_ERR_ERROR, "TL Error: not enough buffer");
    // A well-formed acknowledge never claims more than was received into the buffer.
    std::memcpy(destination, m_buffer.data() + U3V_HEADER_SIZE, scdLength);
}

}  // namespace U3V
}  // namespace GenICam
