// A transfer received into a buffer of the node's own (leaders and trailers).
#pragma once

#include <memory>

#include "TransferNode.h"

namespace GenICam {
namespace Client {

class CTransferLocalBufferNode : public CTransferNode {
public:
    CTransferLocalBufferNode(const std::shared_ptr<USB::CEndpoint>& endpoint, uint32_t length, uint32_t timeout);
    ~CTransferLocalBufferNode() override;

    uint8_t* GetBuffer() const { return m_buffer.get(); }
    uint32_t GetBufferSize() const { return m_size; }

private:
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_size;
};

}  // namespace Client
}  // namespace GenICam
