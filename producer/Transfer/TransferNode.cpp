#include "TransferNode.h"

#include <algorithm>
#include <chrono>

#include "Errors/FormatString.h"
#include "Errors/TLException.h"
#include "gentl/GenTL.h"
#include "u3vdriver/U3VDriver.h"
#include "USB/Endpoint.h"
#include "USB/NotifyEvent.h"
#include "USB/RequestData.h"
#include "USB/USBTypes.h"

namespace GenICam {
namespace Client {

namespace {
constexpr uint32_t kCancelWaitMs = 10;
constexpr uint32_t kAbortRetryMs = 100;
constexpr uint32_t kNoRequestLimit = 0xFFFFFFFF;
// How recent the completion thread's last look must be for a time-out to stand: a few of its
// passes, which end at least every 100 ms while it runs.
constexpr std::chrono::milliseconds kLookWindow{250};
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

// The driver holds the request without a limit: a request queued ahead of its frame must not
// expire while the camera is idle or waits for a trigger. The node's time-out limits the wait
// for it, which begins only once its frame has started.
void CTransferNode::__PrepareRequest(uint8_t* data) {
    m_request->ResetHeader(m_endpoint->GetAddress(), kNoRequestLimit);
    m_request->GenerateDirectDataPacket(data, &m_transferred);
}

HANDLE CTransferNode::GetEventHandle() const { return m_event->GetHandle(); }

bool CTransferNode::HasReceivedData() const {
    DWORD count = 0;
    return m_submitted && ZvOS::GetOverlappedResult(nullptr, m_event->GetOverlapped(), &count, FALSE) != FALSE &&
           count > m_request->GetDataOffset();
}

void CTransferNode::BeginTransfer() {
    m_transferred = 0;
    m_event->ClearOverlapped();
    m_endpoint->BeginDataXfer(m_request, m_event);
    m_submitted = true;
}

// Time the driver held the request back for host memory is no time the camera had: the time-out
// runs again in full once the request went on, so a shared memory limit costs frame rate only.
// Nor does a time-out stand while the driver's completion thread has not looked for finished
// transfers lately: on a busy machine it may not have run, and the transfer may have ended unseen.
void CTransferNode::WaitForTransfer() {
    while (true) {
        try {
            m_endpoint->WaitForXfer(m_timeout, m_event);
            break;
        } catch (const CTLException& error) {
            if (error.code() != GC_ERR_TIMEOUT) throw;
            const auto lately = std::chrono::steady_clock::now() - kLookWindow;
            if (!m_event->TakeHeld() && ZvU3VDriver::UsbfsCompletionsLookedSince(lately)) throw;
        }
    }
    FinishTransfer();
}

void CTransferNode::FinishTransfer() {
    m_submitted = false;
    m_endpoint->FinishDataXfer(m_request, m_event);
}

bool CTransferNode::CancelTransfer(uint32_t limitMs) {
    if (!m_submitted) return true;
    try {
        m_endpoint->WaitForIO(kCancelWaitMs, m_event);
    } catch (const CTLException&) {
        // The pipe was aborted; the wait below makes sure the request has come back.
    }
    if (!__WaitUntilReleased(limitMs)) {
        ZvOS::OutputDebugStringA(
            FormatString("Transfer request still held by the driver after %u ms; its memory is kept.\n", limitMs)
                .c_str());
        return false;
    }
    try {
        FinishTransfer();
    } catch (const CTLException&) {
        // A cancelled transfer has no result worth reporting.
    }
    m_submitted = false;
    return true;
}

// The driver may still write into the node's memory until its request completes, so the
// memory must not be released before then; a driver that never gives it back is not waited
// for without end.
bool CTransferNode::__WaitUntilReleased(uint32_t limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (m_event->IsPending()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        m_endpoint->AbortPipe();
        m_event->Wait(static_cast<DWORD>(std::min<int64_t>(left.count(), kAbortRetryMs)));
    }
    return true;
}

}  // namespace Client
}  // namespace GenICam
