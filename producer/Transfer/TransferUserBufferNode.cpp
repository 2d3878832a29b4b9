/*
 * Builds a node whose request points straight at the caller's memory, so no copy follows; a null
 * pointer is refused before the request is prepared with it.
 */
#include "TransferUserBufferNode.h"

#include "Errors/TLException.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

CTransferUserBufferNode::CTransferUserBufferNode(const std::shared_ptr<USB::CEndpoint>& endpoint, uint8_t* data,
                                                 uint32_t length, uint32_t timeout)
    : CTransferNode(endpoint, length, timeout) {
    if (data == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid parameter\n");
    __PrepareRequest(data);
}

CTransferUserBufferNode::~CTransferUserBufferNode() = default;

}  // namespace Client
}  // namespace GenICam
