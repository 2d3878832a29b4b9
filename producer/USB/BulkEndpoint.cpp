/*
 * Runs bulk transfers as overlapped driver requests. __UpdateRequestData fills the endpoint's own
 * request, BeginDataXfer starts a request against an event, and FinishDataXfer collects the
 * outcome, for which it needs the same request and event. The enable flag is read at the start
 * only, so disabling the endpoint refuses new transfers while those under way can still be
 * finished.
 */
#include "BulkEndpoint.h"

#include "Errors/TLException.h"
#include "NotifyEvent.h"
#include "RequestData.h"
#include "SystemAPI.h"
#include "gentl/GenTL.h"
#include "os/Win32.h"
#include "u3vdriver/U3VDriver.h"

namespace GenICam {
namespace USB {

CBulkEndpoint::CBulkEndpoint(std::shared_ptr<CSystemAPI> systemAPI, CDescriptorCoding* cursor)
    : CEndpoint(std::move(systemAPI), cursor) {}

CBulkEndpoint::~CBulkEndpoint() = default;

void CBulkEndpoint::__UpdateRequestData(void* buffer, uint32_t* length, uint32_t timeout) {
    if (buffer == nullptr || length == nullptr || *length == 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid parameter");
    uint8_t setupAndTimeout[12] = {};
    // The timeout fills bytes 8 to 11, low byte first and unscaled: 1000 (0x3E8) gives E8 03 00
    // 00. The setup bytes before it stay zero, since bulk transfers have no setup packet.
    for (int i = 0; i < 4; ++i) setupAndTimeout[8 + i] = static_cast<uint8_t>(timeout >> (8 * i));
    // The request object is the endpoint's own one, reached through the base class.
    _OwnRequest().SetHeader(setupAndTimeout, GetEndpointAddress());
    _OwnRequest().GenerateDirectDataPacket(buffer, length);
}

bool CBulkEndpoint::BeginDataXfer(const std::shared_ptr<CRequestData>& request,
                                  const std::shared_ptr<CNotifyEvent>& event) {
    if (!request || !event) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "");
    if (!IsEnabled()) THROW_TL_EXCEPTION(GC_ERR_IO, "DSStopAcquisition has been called");
    // The driver gets the user's buffer directly as output, so that buffer has to stay valid until
    // the transfer has completed.
    return _SystemAPI().IoCtrl(IOCTL_BULK_TRANSFER, request->GetBuffer(), request->GetPacketLength(),
                               request->GetUserBuffer(), request->GetRequestedLength(), nullptr,
                               event->GetOverlapped()) != FALSE;
}

bool CBulkEndpoint::FinishDataXfer(const std::shared_ptr<CRequestData>& request,
                                   const std::shared_ptr<CNotifyEvent>& event) {
    if (!request || !event) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    const SXferOutcome outcome = _CollectXferOutcome(*request, *event);
    // Stored before the outcome is judged, so the byte count of a failed transfer can still be
    // read from the request after the exception.
    request->SetTransferredLength(outcome.dataCount);
    if (outcome.done) return true;
    // Refused for want of transfer memory: no fault of the pipe, and the user can mend it.
    if (outcome.error == ZvOS::ERROR_NO_SYSTEM_RESOURCES)
        THROW_TL_EXCEPTION(GC_ERR_IO, "IO error. 0x%x: %s", outcome.error, ZvU3VDriver::UsbfsMemoryLimitText().c_str());
    THROW_TL_EXCEPTION(GC_ERR_IO, "IO error. 0x%x", outcome.error);
}

}  // namespace USB
}  // namespace GenICam
