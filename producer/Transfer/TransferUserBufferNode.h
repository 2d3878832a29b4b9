// A transfer received straight into memory the caller owns.
#pragma once

#include "TransferNode.h"

namespace GenICam {
namespace Client {

class CTransferUserBufferNode : public CTransferNode {
public:
    CTransferUserBufferNode(const std::shared_ptr<USB::CEndpoint>& endpoint, uint8_t* data, uint32_t length,
                            uint32_t timeout);
    ~CTransferUserBufferNode() override;
};

}  // namespace Client
}  // namespace GenICam
