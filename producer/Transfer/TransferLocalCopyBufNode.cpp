/*
 * Receives a transfer into a private buffer and passes on the wanted part once the wait has
 * succeeded.
 */
#include "TransferLocalCopyBufNode.h"

#include <algorithm>
#include <cstring>

namespace GenICam {
namespace Client {

CTransferLocalCopyBufNode::CTransferLocalCopyBufNode(const std::shared_ptr<USB::CEndpoint>& endpoint, uint32_t length,
                                                     uint8_t* destination, uint32_t copyLength, uint32_t timeout)
    : CTransferNode(endpoint, length, timeout),
      m_destination(destination),
      // Never more than the local buffer holds.
      m_copyLength(std::min(copyLength, length)),
      m_buffer(new uint8_t[length]()) {
    __PrepareRequest(m_buffer.get());
}

CTransferLocalCopyBufNode::~CTransferLocalCopyBufNode() = default;

void CTransferLocalCopyBufNode::WaitForTransfer() {
    // Throws on failure, so the destination is written only after a completed transfer. Cancelling
    // goes through FinishTransfer and copies nothing.
    CTransferNode::WaitForTransfer();
    if (m_destination != nullptr && m_copyLength != 0) std::memcpy(m_destination, m_buffer.get(), m_copyLength);
}

}  // namespace Client
}  // namespace GenICam
