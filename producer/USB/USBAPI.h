// One opened USB3 Vision camera: its driver handle, descriptors, interfaces and endpoints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SystemAPI.h"
#include "USBTypes.h"

namespace GenICam {
namespace USB {

class CControlEndpoint;
class CInterfaceDescriptor;
class CDescriptorCoding;

class CUSBAPI {
public:
    // The access of the driver handle (CSystemAPI): full, or query to read descriptors only.
    explicit CUSBAPI(const std::string& symbolicPath, DWORD access = CSystemAPI::FULL_ACCESS);
    ~CUSBAPI();

    std::shared_ptr<CInterfaceDescriptor> GetControlInterface() const;
    std::shared_ptr<CInterfaceDescriptor> GetEventInterface() const;
    // The event interface is the one a camera may leave out.
    bool HasEventInterface() const;
    std::shared_ptr<CInterfaceDescriptor> GetStreamInterface() const;
    std::shared_ptr<_USB_VISION_DEVICE_INFO> GetDeviceInfoDescriptor() const;
    bool IsU3VDevice() const;
    bool IsSuperSpeed() const;
    bool IsSpeedSupported() const;
    std::shared_ptr<CControlEndpoint> GetControlEndpoint() const { return m_controlEndpoint; }
    void ReopenDevice();
    bool RecoverDevice();
    std::string GetSymbolicPath() const { return m_symbolicPath; }
    std::string GetSymbolPath() const { return GetSymbolicPath(); }
    // Replaces the driver's cached user-defined-name string descriptor.
    void ReUpdateCacheUserDefineName(const char* name, size_t* length);
    const USB_DEVICE_DESCRIPTOR& GetDeviceDescriptor() const { return *m_deviceDescriptor; }

private:
    void __ParseDeviceDescriptor();
    void __SetControlEndpointDescriptor();
    void __ParseConfigurationDescriptor();
    void __ProductDescriptor(CDescriptorCoding* cursor);
    std::shared_ptr<CInterfaceDescriptor> __ParseInterfaceByProperty(uint8_t interfaceClass, uint8_t subClass,
                                                                     uint8_t protocol) const;

    std::shared_ptr<CSystemAPI> m_systemAPI;
    std::shared_ptr<CControlEndpoint> m_controlEndpoint;
    std::shared_ptr<USB_DEVICE_DESCRIPTOR> m_deviceDescriptor;
    std::shared_ptr<std::vector<uint8_t>> m_configuration;
    std::vector<std::shared_ptr<CInterfaceDescriptor>> m_interfaces;
    std::string m_symbolicPath;
};

}  // namespace USB
}  // namespace GenICam
