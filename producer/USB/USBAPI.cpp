/*
 * Opens a camera, reads its device and configuration descriptors and keeps the interfaces found in
 * them for later lookup. The constructor does all the parsing, so a malformed descriptor makes
 * construction throw and leaves no half-built object. Lookups then compare class, subclass and
 * protocol of the stored interfaces, and the speed checks combine the device descriptor with the
 * device info held by the control interface. Reopening, recovery and the user-name cache go
 * through the same CSystemAPI that the control endpoint and the interfaces share.
 */
#include "USBAPI.h"

#include <algorithm>
#include <cstring>

#include "ControlEndpoint.h"
#include "DescriptorCoding.h"
#include "Errors/TLException.h"
#include "InterfaceDescriptor.h"
#include "NotifyEvent.h"
#include "SystemAPI.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace USB {

namespace {
constexpr size_t MAX_USER_NAME = 64;
constexpr uint8_t U3V_DEVICE_CLASS = 0xEF;
constexpr uint8_t U3V_DEVICE_SUBCLASS = 0x02;
constexpr uint8_t U3V_DEVICE_PROTOCOL = 0x01;
}  // namespace

CUSBAPI::CUSBAPI(const std::string& symbolicPath, DWORD access) : m_symbolicPath(symbolicPath) {
    m_systemAPI = std::make_shared<CSystemAPI>(symbolicPath, access);
    m_controlEndpoint = std::make_shared<CControlEndpoint>(m_systemAPI);
    // The order matters: the control endpoint's packet size is derived from the device descriptor,
    // so that one is read before the endpoint descriptor is set.
    __ParseDeviceDescriptor();
    __SetControlEndpointDescriptor();
    __ParseConfigurationDescriptor();
}

CUSBAPI::~CUSBAPI() = default;

void CUSBAPI::__ParseDeviceDescriptor() {
    // Bytes the device does not send stay zero.
    m_deviceDescriptor = std::make_shared<USB_DEVICE_DESCRIPTOR>();
    uint32_t length = sizeof(USB_DEVICE_DESCRIPTOR);
    m_controlEndpoint->SmartGetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, m_deviceDescriptor.get(), &length);
    if (m_deviceDescriptor->bNumConfigurations != 1)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "More than one configuration descriptor found");
}

void CUSBAPI::__SetControlEndpointDescriptor() {
    _USB_ENDPOINT_DESCRIPTOR descriptor{};
    descriptor.bLength = sizeof(_USB_ENDPOINT_DESCRIPTOR);
    descriptor.bDescriptorType = USB_ENDPOINT_DESCRIPTOR_TYPE;
    // SuperSpeed gives the size as a power of two; only its low 16 bits fit the field.
    const uint8_t exponent = m_deviceDescriptor->bMaxPacketSize0;
    // An exponent of 9 gives 512. The test for 16 also keeps the shift defined, since values such
    // as 64 or 255 would exceed the width of the integer; they give 0.
    descriptor.wMaxPacketSize = exponent < 16 ? static_cast<uint16_t>(1u << exponent) : 0;
    m_controlEndpoint->SetDescriptor(descriptor);
}

void CUSBAPI::__ParseConfigurationDescriptor() {
    // The total size is not known beforehand, so the 9-byte head is read first for its
    // wTotalLength and the whole block is then fetched into a buffer of that size.
    _USB_CONFIGURATION_DESCRIPTOR head{};
    uint32_t length = sizeof(head);
    m_controlEndpoint->SmartGetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, &head, &length);
    const uint32_t totalLength = head.wTotalLength;
    m_configuration = std::make_shared<std::vector<uint8_t>>(totalLength, 0);
    uint32_t received = totalLength;
    m_controlEndpoint->SmartGetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, m_configuration->data(), &received);
    // Only the bytes the device returned are parsed: a short answer fails as a truncated configuration.
    const uint32_t parsed = std::min(received, totalLength);
    CDescriptorCoding cursor(m_configuration->data(), parsed);
    __ProductDescriptor(&cursor);
}

void CUSBAPI::__ProductDescriptor(CDescriptorCoding* cursor) {
    _USB_CONFIGURATION_DESCRIPTOR configuration{};
    if (!cursor->IsDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, sizeof(configuration)))
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid descriptor.");
    cursor->ReadDescriptor(&configuration, sizeof(configuration));
    // Every interface descriptor to the end, alternate settings too: an interface is found by the
    // first of its settings of the USB3 Vision class, as the listing claims it. Descriptors of
    // other kinds are passed over.
    size_t interfaces = 0;
    // Two bytes are the least that hold a length and a type. A single leftover byte ends the loop
    // and is refused by the check on the remaining bytes below.
    while (cursor->HasBytes(2)) {
        const uint8_t type = cursor->PeekType();
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE) {
            // The loop does not step over an interface itself; the constructor is handed the
            // cursor and has to move it past what it consumes.
            m_interfaces.push_back(std::make_shared<CInterfaceDescriptor>(m_systemAPI, cursor));
            ++interfaces;
        } else if (!cursor->Skip()) {
            THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "unknown Descriptor type = 0x%x", type);
        }
    }
    // Alternate settings are counted as well, so more interface descriptors than bNumInterfaces
    // are accepted and only fewer are refused.
    if (interfaces < configuration.bNumInterfaces)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid interface descriptor");
    if (cursor->GetRemaining() != 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid configuration descriptor");
}

std::shared_ptr<CInterfaceDescriptor> CUSBAPI::__ParseInterfaceByProperty(uint8_t interfaceClass, uint8_t subClass,
                                                                          uint8_t protocol) const {
    // The first match in descriptor order wins, and no match is an exception rather than a null
    // pointer.
    for (const auto& candidate : m_interfaces) {
        const _USB_INTERFACE_DESCRIPTOR& descriptor = candidate->GetInterfaceDescriptor();
        if (descriptor.bInterfaceClass == interfaceClass && descriptor.bInterfaceSubClass == subClass &&
            descriptor.bInterfaceProtocol == protocol)
            return candidate;
    }
    THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unknown Interface property");
}

std::shared_ptr<CInterfaceDescriptor> CUSBAPI::GetControlInterface() const {
    return __ParseInterfaceByProperty(U3V_INTERFACE_CLASS, U3V_INTERFACE_SUBCLASS, U3V_PROTOCOL_CONTROL);
}

std::shared_ptr<CInterfaceDescriptor> CUSBAPI::GetEventInterface() const {
    return __ParseInterfaceByProperty(U3V_INTERFACE_CLASS, U3V_INTERFACE_SUBCLASS, U3V_PROTOCOL_EVENT);
}

bool CUSBAPI::HasEventInterface() const {
    // Same test as GetEventInterface, but absence is an ordinary answer here and does not throw.
    return std::any_of(m_interfaces.begin(), m_interfaces.end(), [](const std::shared_ptr<CInterfaceDescriptor>& face) {
        const _USB_INTERFACE_DESCRIPTOR& descriptor = face->GetInterfaceDescriptor();
        return descriptor.bInterfaceClass == U3V_INTERFACE_CLASS && descriptor.bInterfaceSubClass == U3V_INTERFACE_SUBCLASS &&
               descriptor.bInterfaceProtocol == U3V_PROTOCOL_EVENT;
    });
}

std::shared_ptr<CInterfaceDescriptor> CUSBAPI::GetStreamInterface() const {
    return __ParseInterfaceByProperty(U3V_INTERFACE_CLASS, U3V_INTERFACE_SUBCLASS, U3V_PROTOCOL_STREAM);
}

std::shared_ptr<_USB_VISION_DEVICE_INFO> CUSBAPI::GetDeviceInfoDescriptor() const {
    // Throws when there is no control interface or when that interface carries no device info. The
    // caller gets its own copy of the record.
    const std::shared_ptr<CInterfaceDescriptor> control = GetControlInterface();
    const auto bytes = control->GetDescriptor(USB_VISION_DEVICE_INFO_DESCRIPTOR_TYPE);
    auto info = std::make_shared<_USB_VISION_DEVICE_INFO>();
    std::memcpy(info.get(), bytes->data(), sizeof(_USB_VISION_DEVICE_INFO));
    return info;
}

bool CUSBAPI::IsU3VDevice() const {
    return m_deviceDescriptor->bDeviceClass == U3V_DEVICE_CLASS &&
           m_deviceDescriptor->bDeviceSubClass == U3V_DEVICE_SUBCLASS &&
           m_deviceDescriptor->bDeviceProtocol == U3V_DEVICE_PROTOCOL && m_deviceDescriptor->bNumConfigurations == 1;
}

// The high byte of bcdUSB is the major version, so 0x0300 gives 3 and 0x0210 gives 2.
bool CUSBAPI::IsSuperSpeed() const { return (m_deviceDescriptor->bcdUSB >> 8) == 3; }

bool CUSBAPI::IsSpeedSupported() const {
    try {
        const uint8_t major = static_cast<uint8_t>(m_deviceDescriptor->bcdUSB >> 8);
        // A camera without device info throws here, and the handler below reports it as an
        // unsupported speed. With bcdUSB 0x0210 and speeds 0x04 the major version 2 finds its bit
        // set; with 0x08 it does not.
        const uint8_t speeds = GetDeviceInfoDescriptor()->bmSpeedSupport;
        if (major == 2) return (speeds & U3V_SPEED_HIGH) != 0;
        if (major == 3) return (speeds & U3V_SPEED_SUPER) != 0;
        return false;
    } catch (const Client::CTLException&) {
        return false;
    }
}

void CUSBAPI::ReopenDevice() { m_systemAPI->Reopen(); }

bool CUSBAPI::RecoverDevice() { return m_systemAPI->RecoverDevice(); }

void CUSBAPI::ReUpdateCacheUserDefineName(const char* name, size_t* length) {
    // The length is only checked to lie in 1 to 64. How much is sent depends on the terminator of
    // the name, so "Cam" with a length of 10 sends three characters.
    if (name == nullptr || length == nullptr || *length == 0 || *length > MAX_USER_NAME)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    const size_t n = strnlen(name, MAX_USER_NAME);
    // Room for 64 characters of two bytes and the two-byte header, 130 bytes, which still fits the
    // one-byte length field. The buffer is shared so that it can outlive this call.
    auto descriptor = std::make_shared<std::vector<uint8_t>>(2 * MAX_USER_NAME + 2, 0);
    (*descriptor)[0] = static_cast<uint8_t>(2 * n + 2);
    (*descriptor)[1] = USB_STRING_DESCRIPTOR_TYPE;
    // Each character fills the low byte of a 16-bit unit; the high byte keeps the zero from the
    // allocation.
    for (size_t i = 0; i < n; ++i) (*descriptor)[2 + 2 * i] = static_cast<uint8_t>(name[i]);
    auto event = std::make_shared<CNotifyEvent>();
    m_systemAPI->IoCtrl(IOCTL_SET_CACHED_USER_NAME, descriptor->data(), static_cast<DWORD>(2 * n + 2), nullptr, 0,
                        nullptr, event->GetOverlapped());
    event->Wait(DRIVER_REQUEST_WAIT_MS);
    DWORD count = 0;
    // FALSE asks for the state without waiting again, so a request that is still running after the
    // wait above comes back as a failure.
    if (ZvOS::GetOverlappedResult(nullptr, event->GetOverlapped(), &count, FALSE)) return;
    // While the request is pending the driver may still use the buffer and the OVERLAPPED record.
    // Both are handed over before the throw, which would otherwise free them.
    if (event->IsPending()) m_systemAPI->KeepUntilComplete(descriptor, event);
    THROW_TL_EXCEPTION(GC_ERR_IO, "Failed to read string descriptor");
}

}  // namespace USB
}  // namespace GenICam
