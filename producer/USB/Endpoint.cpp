/*
 * Runs transfers and pipe requests as overlapped driver calls. XferData fills the endpoint's own
 * request through the derived class, begins it, waits, and lets FinishDataXfer judge the result;
 * WaitForIO aborts the pipe when time runs out. Transfers and pipe requests have separate events,
 * so an abort can be issued while a transfer is outstanding. Whatever is still pending at reuse or
 * destruction is handed to CSystemAPI instead of being reused or freed, since the driver may still
 * write to it.
 */
#include "Endpoint.h"

#include "DescriptorCoding.h"
#include "Errors/TLException.h"
#include "NotifyEvent.h"
#include "RequestData.h"
#include "SystemAPI.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace USB {

CEndpoint::CEndpoint(std::shared_ptr<CSystemAPI> systemAPI) : m_systemAPI(std::move(systemAPI)) {
    if (!m_systemAPI) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid parameter.");
    m_request = std::make_shared<CRequestData>();
    m_transferEvent = std::make_shared<CNotifyEvent>();
    m_pipeEvent = std::make_shared<CNotifyEvent>();
}

CEndpoint::CEndpoint(std::shared_ptr<CSystemAPI> systemAPI, CDescriptorCoding* cursor)
    : m_systemAPI(std::move(systemAPI)) {
    if (!m_systemAPI || cursor == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid parameter.");
    __SaveDscriptor(cursor);
    m_request = std::make_shared<CRequestData>();
    m_transferEvent = std::make_shared<CNotifyEvent>();
    m_pipeEvent = std::make_shared<CNotifyEvent>();
}

CEndpoint::~CEndpoint() {
    if (m_transferEvent->IsPending()) m_systemAPI->KeepUntilComplete(m_request, m_transferEvent);
    if (m_pipeEvent->IsPending()) m_systemAPI->KeepUntilComplete(nullptr, m_pipeEvent);
}

void CEndpoint::__SaveDscriptor(CDescriptorCoding* cursor) {
    if (!cursor->IsDescriptor(USB_ENDPOINT_DESCRIPTOR_TYPE, sizeof(_USB_ENDPOINT_DESCRIPTOR)))
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid endpoint descriptor");
    cursor->ReadDescriptor(&m_descriptor, sizeof(m_descriptor));
    // A SuperSpeed companion belongs to the endpoint before it; passing it here leaves the cursor
    // on the next independent descriptor.
    if (cursor->IsDescriptor(USB_SUPERSPEED_ENDPOINT_COMPANION_TYPE, 6)) cursor->Skip();
}

HANDLE CEndpoint::_GetDeviceHandle() const { return m_systemAPI->GetHandle(); }

bool CEndpoint::IsDeviceGone() const { return m_systemAPI->IsDeviceGone(); }

CEndpoint::SXferOutcome CEndpoint::_CollectXferOutcome(const CRequestData& request, const CNotifyEvent& event) const {
    DWORD count = 0;
    const BOOL done = ZvOS::GetOverlappedResult(_GetDeviceHandle(), event.GetOverlapped(), &count, FALSE);
    const DWORD error = ZvOS::GetLastError();
    if (!done && error == ZvOS::ERROR_DEVICE_NOT_CONNECTED) m_systemAPI->NoteDeviceGone();
    const uint32_t offset = request.GetDataOffset();
    // A buffered packet has its 69-byte header counted too: 87 transferred bytes mean 18 of data,
    // and a count of 40 gives 0 instead of wrapping. Direct packets have offset 0 and keep the
    // full count.
    return {done != FALSE, error, count > offset ? count - offset : 0};
}

void CEndpoint::XferData(void* buffer, uint32_t* length, uint32_t timeout) {
    if (length == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid parameter");
    // Must come before the request is refilled, or a transfer left over from an earlier time-out
    // would have its packet overwritten while the driver uses it. If beginning or finishing
    // throws, the caller's *length keeps its input value.
    __RetireTransferIfPending();
    uint32_t count = *length;
    __UpdateRequestData(buffer, &count, timeout);
    BeginDataXfer(m_request, m_transferEvent);
    try {
        WaitForIO(timeout, m_transferEvent);
    } catch (const Client::CTLException&) {
        // The finishing step reports what became of the transfer.
    }
    FinishDataXfer(m_request, m_transferEvent);
    *length = count;
}

bool CEndpoint::WaitForXfer(uint32_t timeout, const std::shared_ptr<CNotifyEvent>& event) {
    if (!event) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid parameter.");
    if (event->Wait(timeout)) return true;
    THROW_TL_EXCEPTION(GC_ERR_TIMEOUT, "Request is TimeOut");
}

// True means the request completed, not that it succeeded: after a time-out the abort itself may
// complete it within the 20 ms grace period, so the caller still has to collect the outcome.
bool CEndpoint::WaitForIO(uint32_t timeout, const std::shared_ptr<CNotifyEvent>& event) {
    if (!event) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid parameter.");
    if (event->Wait(timeout)) return true;
    AbortPipe();
    if (event->Wait(20)) return true;
    AbortPipe();
    THROW_TL_EXCEPTION(GC_ERR_TIMEOUT, "request Time Out");
}

bool CEndpoint::ResetPipe() { return __PipeRequest(IOCTL_RESET_PIPE); }

bool CEndpoint::AbortPipe() { return __PipeRequest(IOCTL_ABORT_PIPE); }

// Gives false for a driver failure, a CTLException or no completion within DRIVER_REQUEST_WAIT_MS,
// so a failed abort inside WaitForIO does not replace its time-out error. An unfinished request
// stays pending on m_pipeEvent and is retired by the next call.
bool CEndpoint::__PipeRequest(DWORD code) {
    try {
        __RetirePipeEventIfPending();
        uint8_t address = GetEndpointAddress();
        DWORD returned = 0;
        m_pipeEvent->ResetOverlapped();
        m_systemAPI->IoCtrl(code, &address, 1, nullptr, 0, &returned, m_pipeEvent->GetOverlapped());
        m_pipeEvent->Wait(DRIVER_REQUEST_WAIT_MS);
        DWORD count = 0;
        return ZvOS::GetOverlappedResult(nullptr, m_pipeEvent->GetOverlapped(), &count, FALSE) != FALSE;
    } catch (const Client::CTLException&) {
        return false;
    }
}

void CEndpoint::__RetireTransferIfPending() {
    if (!m_transferEvent->IsPending()) return;
    m_systemAPI->KeepUntilComplete(m_request, m_transferEvent);
    m_request = std::make_shared<CRequestData>();
    m_transferEvent = std::make_shared<CNotifyEvent>();
}

void CEndpoint::__RetirePipeEventIfPending() {
    if (!m_pipeEvent->IsPending()) return;
    m_systemAPI->KeepUntilComplete(nullptr, m_pipeEvent);
    m_pipeEvent = std::make_shared<CNotifyEvent>();
}

_USB_ENDPOINT_DESCRIPTOR CEndpoint::GetEndpointDescriptor() const { return m_descriptor; }

uint8_t CEndpoint::GetEndpointAddress() const { return m_descriptor.bEndpointAddress; }

}  // namespace USB
}  // namespace GenICam
