#include "TransferNode.h"

#include "Errors/TLException.h"
#include "gentl/GenTL.h"
#include "USB/Endpoint.h"
#include "USB/NotifyEvent.h"
#include "USB/RequestData.h"
#include "USB/USBTypes.h"

namespace GenICam {
namespace Client {

namespace {
constexpr uint32_t kCancelWaitMs = 10;
constexpr uint32_t kAbortRetryMs = 100;
}  // namespace

CTransferNode::CTransferNode(const std::shared_ptr<USB::CEndpoint>& endpoint, uint32_t length, uint32_t timeout)
    : m_request(std::make_shared<USB::CRequestData>()),
      m_event(std::make_shared<USB::CNotifyEvent>()),
      m_endpoint(endpoint),
      m_transferred(length),
      m_timeout(timeout) {
    if (!m_endpoint) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid parameter\n");
    // Refused before any subclass allocates a buffer of that length.
    if (length == 0 || length > USB::MAX_DIRECT_REQUEST_SIZE)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER,
                           "Internal Error: The requestsize must less than %d in Direct method request",
                           USB::MAX_DIRECT_REQUEST_SIZE);
}

CTransferNode::~CTransferNode() = default;

void CTransferNode::__PrepareRequest(uint8_t* data) {
    m_request->ResetHeader(m_endpoint->GetAddress(), m_timeout);
    m_request->GenerateDirectDataPacket(data, &m_transferred);
}

HANDLE CTransferNode::GetEventHandle() const { return m_event->GetHandle(); }

bool CTransferNode::HasCompleted() const { return m_submitted && !m_event->IsPending(); }

void CTransferNode::BeginTransfer() {
    m_transferred = 0;
    m_event->ClearOverlapped();
    m_endpoint->BeginDataXfer(m_request, m_event);
    m_submitted = true;
}

void CTransferNode::WaitForTransfer() {
    m_endpoint->WaitForXfer(m_timeout, m_event);
    FinishTransfer();
}

void CTransferNode::FinishTransfer() {
    m_submitted = false;
    m_endpoint->FinishDataXfer(m_request, m_event);
}

void CTransferNode::CancelTransfer() {
    if (!m_submitted) return;
    try {
        m_endpoint->WaitForIO(kCancelWaitMs, m_event);
    } catch (const CTLException&) {
        // The pipe was aborted; the wait below makes sure the request has come back.
    }
    __WaitUntilReleased();
    try {
        FinishTransfer();
    } catch (const CTLException&) {
        // A cancelled transfer has no result worth reporting.
    }
    m_submitted = false;
}

// The driver may still write into the node's memory until its request completes, so the
// memory must not be released before then.
void CTransferNode::__WaitUntilReleased() {
    while (m_event->IsPending()) {
        m_endpoint->AbortPipe();
        m_event->Wait(kAbortRetryMs);
    }
}

}  // namespace Client
}  // namespace GenICam
