// One USB endpoint reached through the driver: whole transfers, their separate steps,
// and pipe reset and abort.
#pragma once

#include <cstdint>
#include <memory>

#include "USBTypes.h"
#include "os/Win32.h"

namespace GenICam {
namespace USB {

class CSystemAPI;
class CRequestData;
class CNotifyEvent;
class CDescriptorCoding;

class CEndpoint {
public:
    // The default control endpoint.
    explicit CEndpoint(std::shared_ptr<CSystemAPI> systemAPI);
    // A bulk endpoint whose descriptor stands at the cursor.
    CEndpoint(std::shared_ptr<CSystemAPI> systemAPI, CDescriptorCoding* cursor);
    virtual ~CEndpoint();
    CEndpoint(const CEndpoint&) = delete;
    CEndpoint& operator=(const CEndpoint&) = delete;

    // One whole transfer; length: in the requested, out the transferred byte count.
    virtual void XferData(void* buffer, uint32_t* length, uint32_t timeout);
    virtual bool BeginDataXfer(const std::shared_ptr<CRequestData>& request,
                               const std::shared_ptr<CNotifyEvent>& event) = 0;
    virtual bool WaitForXfer(uint32_t timeout, const std::shared_ptr<CNotifyEvent>& event);
    virtual bool WaitForIO(uint32_t timeout, const std::shared_ptr<CNotifyEvent>& event);
    virtual bool FinishDataXfer(const std::shared_ptr<CRequestData>& request,
                                const std::shared_ptr<CNotifyEvent>& event) = 0;
    virtual bool ResetPipe();
    virtual bool AbortPipe();
    virtual _USB_ENDPOINT_DESCRIPTOR GetEndpointDescriptor() const;
    virtual uint8_t GetEndpointAddress() const;
    uint8_t GetAddress() const { return GetEndpointAddress(); }
    // The device behind the endpoint left the bus (see CSystemAPI::IsDeviceGone).
    bool IsDeviceGone() const;

protected:
    virtual void __UpdateRequestData(void* buffer, uint32_t* length, uint32_t timeout) = 0;
    HANDLE _GetDeviceHandle() const;
    // How the driver finished a transfer; its byte count includes the header, which carries no data.
    struct SXferOutcome {
        bool done;
        DWORD error;
        uint32_t dataCount;
    };
    SXferOutcome _CollectXferOutcome(const CRequestData& request, const CNotifyEvent& event) const;
    CSystemAPI& _SystemAPI() const { return *m_systemAPI; }
    CRequestData& _OwnRequest() const { return *m_request; }
    void _SetEndpointDescriptor(const _USB_ENDPOINT_DESCRIPTOR& descriptor) { m_descriptor = descriptor; }

private:
    void __SaveDscriptor(CDescriptorCoding* cursor);
    bool __PipeRequest(DWORD code);
    // A request the driver still holds must not be reused; it is parked with the handle.
    void __RetireTransferIfPending();
    void __RetirePipeEventIfPending();

    std::shared_ptr<CSystemAPI> m_systemAPI;
    std::shared_ptr<CRequestData> m_request;
    std::shared_ptr<CNotifyEvent> m_transferEvent;
    std::shared_ptr<CNotifyEvent> m_pipeEvent;
    _USB_ENDPOINT_DESCRIPTOR m_descriptor{};
};

}  // namespace USB
}  // namespace GenICam
