/*
 * Keeps one reusable read request together with its buffer and completion event. Submit prepares
 * and starts it, WaitAndFinish collects the result, and Cancel, also run by the destructor, ends a
 * request still outstanding. The submitted flag ties them together.
 */
#include "EventTransfer.h"

#include <algorithm>

#include "BulkEndpoint.h"
#include "Errors/TLException.h"
#include "NotifyEvent.h"
#include "RequestData.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

namespace {
constexpr uint32_t NO_TIMEOUT = 0xFFFFFFFF;
constexpr uint32_t CANCEL_WAIT_MS = 10;
// The driver may still write into the buffer until the request is really gone.
constexpr int CANCEL_ATTEMPTS = 20;
}  // namespace

CEventTransfer::CEventTransfer(std::shared_ptr<USB::CBulkEndpoint> endpoint, uint32_t length)
    : m_endpoint(std::move(endpoint)),
      m_request(std::make_shared<USB::CRequestData>()),
      m_event(std::make_shared<USB::CNotifyEvent>()),
      m_buffer(length, 0) {
    if (!m_endpoint) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
}

CEventTransfer::~CEventTransfer() { Cancel(); }

void CEventTransfer::Submit() {
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    // Passes the buffer size in as the length to request; it is zeroed below because afterwards it
    // stands for the bytes received.
    m_transferred = static_cast<uint32_t>(m_buffer.size());
    m_request->ResetHeader(m_endpoint->GetAddress(), NO_TIMEOUT);
    m_request->GenerateDirectDataPacket(m_buffer.data(), &m_transferred);
    m_transferred = 0;
    // A completion nobody waited for must not end the next wait early.
    m_event->Reset();
    m_event->ClearOverlapped();
    m_endpoint->BeginDataXfer(m_request, m_event);
    m_submitted = true;
}

uint32_t CEventTransfer::WaitAndFinish() {
    if (!m_submitted) THROW_TL_EXCEPTION(GC_ERR_IO, "No event transfer outstanding");
    // If this throws, the flag stays set, so a later Cancel still deals with the request.
    m_endpoint->WaitForXfer(NO_TIMEOUT, m_event);
    __Finish();
    return m_transferred;
}

void CEventTransfer::__Finish() {
    // Cleared first, so that a failing finish does not leave the transfer marked as outstanding.
    m_submitted = false;
    m_endpoint->FinishDataXfer(m_request, m_event);
}

void CEventTransfer::Cancel() {
    if (!m_submitted) return;
    // Asks for at most 20 waits of 10 ms, 200 ms in total, and stops early once the request is no
    // longer pending.
    for (int attempt = 0; attempt < CANCEL_ATTEMPTS && m_event->IsPending(); ++attempt) {
        try {
            m_endpoint->WaitForIO(CANCEL_WAIT_MS, m_event);
        } catch (const CTLException&) {
        }
    }
    try {
        __Finish();
    } catch (const CTLException&) {
    }
}

}  // namespace Client
}  // namespace GenICam
