// One interface of the configuration with its bulk endpoints and class-specific descriptors.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "USBTypes.h"

namespace GenICam {
namespace USB {

class CSystemAPI;
class CBulkEndpoint;
class CDescriptorCoding;

class CInterfaceDescriptor {
public:
    // Consumes the interface descriptor at the cursor with its endpoints.
    CInterfaceDescriptor(const std::shared_ptr<CSystemAPI>& systemAPI, CDescriptorCoding* cursor);

    std::shared_ptr<CBulkEndpoint> GetBulkInEndpointByIndex(uint8_t index) const;
    std::shared_ptr<CBulkEndpoint> GetBulkOutEndpointByIndex(uint8_t index) const;
    // The first kept descriptor of this type (4: the interface, 0x24: the device info).
    std::shared_ptr<const std::vector<uint8_t>> GetDescriptor(uint8_t type) const;
    const _USB_INTERFACE_DESCRIPTOR& GetInterfaceDescriptor() const { return *m_interfaceDescriptor; }

private:
    void __InitEnvironment(const std::shared_ptr<CSystemAPI>& systemAPI, CDescriptorCoding* cursor);
    void __ProductSelfDescriptor(CDescriptorCoding* cursor);
    void __ProductDeviceInfoDescriptor(CDescriptorCoding* cursor);
    void __ProductBulkEndpoint(const std::shared_ptr<CSystemAPI>& systemAPI, CDescriptorCoding* cursor);

    std::vector<std::shared_ptr<CBulkEndpoint>> m_bulkIn;
    std::vector<std::shared_ptr<CBulkEndpoint>> m_bulkOut;
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> m_descriptors;
    std::shared_ptr<_USB_INTERFACE_DESCRIPTOR> m_interfaceDescriptor;
};

}  // namespace USB
}  // namespace GenICam
