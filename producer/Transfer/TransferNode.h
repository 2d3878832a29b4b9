// One bulk-in read request, built once and submitted again for every image.
#pragma once

#include <cstdint>
#include <memory>

#include "os/Win32.h"

namespace GenICam {
namespace USB {
class CEndpoint;
class CRequestData;
class CNotifyEvent;
}  // namespace USB

namespace Client {

class CTransferNode {
public:
    virtual ~CTransferNode() = 0;
    CTransferNode(const CTransferNode&) = delete;
    CTransferNode& operator=(const CTransferNode&) = delete;

    virtual void BeginTransfer();
    virtual void WaitForTransfer();
    virtual void FinishTransfer();
    // How long a cancel waits for the driver to give a request back.
    static constexpr uint32_t kReleaseLimitMs = 2000;
    // True once the request is no longer held by the driver. False when the driver still holds
    // it after limitMs: the node stays submitted and its memory must stay alive. Never throws.
    virtual bool CancelTransfer(uint32_t limitMs = kReleaseLimitMs);
    virtual uint32_t GetTransferredSize() const { return m_transferred; }

    HANDLE GetEventHandle() const;
    bool IsSubmitted() const { return m_submitted; }
    // Submitted and back from the driver with data, whether or not finished yet.
    bool HasReceivedData() const;

protected:
    CTransferNode(const std::shared_ptr<USB::CEndpoint>& endpoint, uint32_t length, uint32_t timeout);
    // Subclasses call it once their data pointer is set.
    void __PrepareRequest(uint8_t* data);

private:
    bool __WaitUntilReleased(uint32_t limitMs);

    std::shared_ptr<USB::CRequestData> m_request;
    std::shared_ptr<USB::CNotifyEvent> m_event;
    std::shared_ptr<USB::CEndpoint> m_endpoint;
    uint32_t m_transferred;
    uint32_t m_timeout;
    bool m_submitted = false;
};

}  // namespace Client
}  // namespace GenICam
