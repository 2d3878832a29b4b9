/*
 * Builds one interface from the descriptor bytes at a shared cursor. The constructor reads the
 * interface descriptor first, because its bNumEndpoints sets how many endpoints the loop then
 * takes; each helper moves the cursor past what it handles. Bulk endpoints are sorted into IN and
 * OUT lists, while raw copies of the interface and device info descriptors are kept for lookup by
 * type. Malformed input throws out of the constructor, so no half-built object remains.
 */
#include "InterfaceDescriptor.h"

#include "BulkEndpoint.h"
#include "DescriptorCoding.h"
#include "Errors/TLException.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace USB {

namespace {
constexpr uint32_t SUPERSPEED_COMPANION_SIZE = 6;
}

CInterfaceDescriptor::CInterfaceDescriptor(const std::shared_ptr<CSystemAPI>& systemAPI, CDescriptorCoding* cursor) {
    if (!systemAPI || cursor == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid parameter\n");
    __InitEnvironment(systemAPI, cursor);
}

void CInterfaceDescriptor::__InitEnvironment(const std::shared_ptr<CSystemAPI>& systemAPI, CDescriptorCoding* cursor) {
    if (!cursor->IsDescriptor(USB_INTERFACE_DESCRIPTOR_TYPE, sizeof(_USB_INTERFACE_DESCRIPTOR)))
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "unknown interface descriptor\n");
    __ProductSelfDescriptor(cursor);
    uint8_t endpoints = 0;
    // Counts endpoints, not descriptors, so class-specific ones in between do not use up the
    // number. The loop ends right after the last endpoint, leaving anything behind it at the
    // cursor; with bNumEndpoints 0 it reads nothing more.
    while (endpoints < m_interfaceDescriptor->bNumEndpoints) {
        if (!cursor->HasBytes(2)) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid interface descriptor");
        const uint8_t type = cursor->PeekType();
        if (type == USB_ENDPOINT_DESCRIPTOR_TYPE) {
            __ProductBulkEndpoint(systemAPI, cursor);
            ++endpoints;
        } else if (type == USB_VISION_DEVICE_INFO_DESCRIPTOR_TYPE) {
            __ProductDeviceInfoDescriptor(cursor);
        } else if (!cursor->Skip()) {
            // Descriptors of other kinds (a vendor's own) are passed over, as a host does.
            THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid descriptor type == 0x%x", type);
        }
    }
}

void CInterfaceDescriptor::__ProductSelfDescriptor(CDescriptorCoding* cursor) {
    if (!cursor->IsDescriptor(USB_INTERFACE_DESCRIPTOR_TYPE, sizeof(_USB_INTERFACE_DESCRIPTOR)))
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Interface Descriptor.");
    // Only the known structure size is kept, even when bLength is larger; ReadDescriptor still
    // moves past the whole descriptor.
    auto bytes = std::make_shared<std::vector<uint8_t>>(sizeof(_USB_INTERFACE_DESCRIPTOR));
    cursor->ReadDescriptor(bytes->data(), sizeof(_USB_INTERFACE_DESCRIPTOR));
    m_interfaceDescriptor = std::make_shared<_USB_INTERFACE_DESCRIPTOR>();
    *m_interfaceDescriptor = *reinterpret_cast<const _USB_INTERFACE_DESCRIPTOR*>(bytes->data());
    m_descriptors.push_back(bytes);
}

void CInterfaceDescriptor::__ProductDeviceInfoDescriptor(CDescriptorCoding* cursor) {
    if (!cursor->IsDescriptor(USB_VISION_DEVICE_INFO_DESCRIPTOR_TYPE, sizeof(_USB_VISION_DEVICE_INFO)))
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Device Info descriptor.");
    auto bytes = std::make_shared<std::vector<uint8_t>>(sizeof(_USB_VISION_DEVICE_INFO));
    cursor->ReadDescriptor(bytes->data(), sizeof(_USB_VISION_DEVICE_INFO));
    m_descriptors.push_back(bytes);
}

void CInterfaceDescriptor::__ProductBulkEndpoint(const std::shared_ptr<CSystemAPI>& systemAPI,
                                                 CDescriptorCoding* cursor) {
    if (!cursor->IsDescriptor(USB_ENDPOINT_DESCRIPTOR_TYPE, sizeof(_USB_ENDPOINT_DESCRIPTOR)))
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid endpoint descriptor.");
    _USB_ENDPOINT_DESCRIPTOR descriptor{};
    // Reading through a copy leaves the real cursor on the endpoint descriptor, which the
    // CBulkEndpoint constructor has to find there.
    CDescriptorCoding peek = *cursor;
    peek.Read(&descriptor, sizeof(descriptor));
    if (descriptor.bmAttributes != USB_ENDPOINT_TYPE_BULK) {
        // An endpoint that is not bulk is dropped with its companion, yet the caller still counts
        // it towards bNumEndpoints.
        cursor->Skip();
        if (cursor->IsDescriptor(USB_SUPERSPEED_ENDPOINT_COMPANION_TYPE, SUPERSPEED_COMPANION_SIZE)) cursor->Skip();
        return;
    }
    auto endpoint = std::make_shared<CBulkEndpoint>(systemAPI, cursor);
    // Bit 7 of the address is the direction: 0x81 goes to the IN list, 0x02 to the OUT list.
    if (descriptor.bEndpointAddress & USB_ENDPOINT_DIRECTION_IN)
        m_bulkIn.push_back(endpoint);
    else
        m_bulkOut.push_back(endpoint);
}

// The index is the position among the bulk IN endpoints in descriptor order, not the endpoint
// number: with 0x81 and 0x83, index 1 gives 0x83.
std::shared_ptr<CBulkEndpoint> CInterfaceDescriptor::GetBulkInEndpointByIndex(uint8_t index) const {
    if (index >= m_bulkIn.size()) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Endpoint Index");
    return m_bulkIn[index];
}

std::shared_ptr<CBulkEndpoint> CInterfaceDescriptor::GetBulkOutEndpointByIndex(uint8_t index) const {
    if (index >= m_bulkOut.size()) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Endpoint Index");
    return m_bulkOut[index];
}

std::shared_ptr<const std::vector<uint8_t>> CInterfaceDescriptor::GetDescriptor(uint8_t type) const {
    // Byte 1 is bDescriptorType; it exists in each entry, since the copies are sized to a full
    // structure.
    for (const auto& descriptor : m_descriptors)
        if ((*descriptor)[1] == type) return descriptor;
    THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "unknown descriptor\n");
}

}  // namespace USB
}  // namespace GenICam
