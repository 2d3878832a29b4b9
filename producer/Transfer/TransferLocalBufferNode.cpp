/*
 * Gives a transfer its own zeroed buffer, allocated after the base class has accepted the length
 * and handed to the request in the constructor body, once it exists.
 */
#include "TransferLocalBufferNode.h"

namespace GenICam {
namespace Client {

CTransferLocalBufferNode::CTransferLocalBufferNode(const std::shared_ptr<USB::CEndpoint>& endpoint, uint32_t length,
                                                   uint32_t timeout)
    : CTransferNode(endpoint, length, timeout), m_buffer(new uint8_t[length]()), m_size(length) {
    __PrepareRequest(m_buffer.get());
}

CTransferLocalBufferNode::~CTransferLocalBufferNode() = default;

}  // namespace Client
}  // namespace GenICam
