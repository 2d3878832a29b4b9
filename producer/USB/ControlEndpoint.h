// The default control endpoint (endpoint 0): halt, vendor request 0xB0 and descriptors,
// which come from the driver's cache first and from the device when the cache fails.
#pragma once

#include <mutex>
#include <string>

#include "Endpoint.h"

namespace GenICam {
namespace USB {

class CControlEndpoint : public CEndpoint {
public:
    explicit CControlEndpoint(std::shared_ptr<CSystemAPI> systemAPI);
    ~CControlEndpoint() override;

    bool BeginDataXfer(const std::shared_ptr<CRequestData>& request,
                       const std::shared_ptr<CNotifyEvent>& event) override;
    bool FinishDataXfer(const std::shared_ptr<CRequestData>& request,
                        const std::shared_ptr<CNotifyEvent>& event) override;
    // SET_FEATURE(ENDPOINT_HALT) for the endpoint with this address.
    virtual void SetFeatureHalt(uint8_t endpointAddress);
    void SetEndpointHalt(uint8_t endpointAddress) { SetFeatureHalt(endpointAddress); }

    void ControlIn(void* buffer, uint32_t* length);
    void ControlOut(void* buffer, uint32_t* length);
    // The device init register: 0xFFFFFFFF once the bootstrap registers are ready.
    uint32_t ReadVendorRequestB0();
    void GetDescriptorByRequest(uint8_t type, uint8_t index, void* buffer, uint32_t* length);
    void SmartGetDescriptor(uint8_t type, uint8_t index, void* buffer, uint32_t* length);
    void GetDeviceDescriptorFromCache(const uint8_t* key, void* buffer, uint32_t* length);
    // The string descriptor as 8-bit text (the low byte of each UTF-16 unit).
    std::string GetStringDescriptor(uint8_t index);
    void SetDescriptor(const _USB_ENDPOINT_DESCRIPTOR& descriptor) { _SetEndpointDescriptor(descriptor); }

protected:
    void __UpdateRequestData(void* buffer, uint32_t* length, uint32_t timeout) override;

private:
    enum : uint32_t { RECIPIENT_DEVICE = 0, RECIPIENT_ENDPOINT = 2 };
    enum : uint32_t { TYPE_STANDARD = 0, TYPE_VENDOR = 2 };
    enum : uint32_t { HOST_TO_DEVICE = 0, DEVICE_TO_HOST = 1 };
    void __SetRequest(uint32_t recipient, uint32_t type, uint8_t request, uint16_t value, uint16_t index);

    uint32_t m_recipient = RECIPIENT_ENDPOINT;
    uint32_t m_requestType = TYPE_VENDOR;
    uint32_t m_direction = HOST_TO_DEVICE;
    uint8_t m_bRequest = 0;
    uint16_t m_wValue = 0;
    uint16_t m_wIndex = 0;
    std::recursive_mutex m_lock;
};

}  // namespace USB
}  // namespace GenICam
