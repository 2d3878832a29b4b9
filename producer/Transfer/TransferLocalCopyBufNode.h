// A transfer whose request is longer than its share of the destination: it lands in a buffer of
// its own and only the share is copied on.
#pragma once

#include <memory>

#include "TransferNode.h"

namespace GenICam {
namespace Client {

class CTransferLocalCopyBufNode : public CTransferNode {
public:
    CTransferLocalCopyBufNode(const std::shared_ptr<USB::CEndpoint>& endpoint, uint32_t length, uint8_t* destination,
                              uint32_t copyLength, uint32_t timeout);
    ~CTransferLocalCopyBufNode() override;

    void WaitForTransfer() override;

private:
    uint8_t* m_destination;
    uint32_t m_copyLength;
    std::unique_ptr<uint8_t[]> m_buffer;
};

}  // namespace Client
}  // namespace GenICam
