/*
 * Sends USB control requests and reads descriptors, either from the device or from the driver's
 * cache. A request method sets the request fields through __SetRequest, ControlIn or ControlOut
 * adds the direction and starts the transfer, and __UpdateRequestData packs the fields into the
 * setup packet. These fields are members shared by successive requests, so the methods that set
 * them hold m_lock until their transfer has returned. String reads go through SmartGetDescriptor,
 * which tries the cache first and then the device.
 */
#include "ControlEndpoint.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Errors/TLException.h"
#include "NotifyEvent.h"
#include "RequestData.h"
#include "SystemAPI.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace USB {

namespace {
constexpr uint8_t REQUEST_SET_FEATURE = 3;
constexpr uint8_t REQUEST_GET_DESCRIPTOR = 6;
constexpr uint8_t REQUEST_VENDOR_B0 = 0xB0;
constexpr uint16_t FEATURE_ENDPOINT_HALT = 0;
}  // namespace

CControlEndpoint::CControlEndpoint(std::shared_ptr<CSystemAPI> systemAPI) : CEndpoint(std::move(systemAPI)) {
    // USB devices report no descriptor for the default control endpoint, so one is made up here;
    // its address stays 0 from the value initialisation.
    _USB_ENDPOINT_DESCRIPTOR descriptor{};
    descriptor.bLength = sizeof(_USB_ENDPOINT_DESCRIPTOR);
    descriptor.bDescriptorType = USB_ENDPOINT_DESCRIPTOR_TYPE;
    descriptor.wMaxPacketSize = 6;
    _SetEndpointDescriptor(descriptor);
}

CControlEndpoint::~CControlEndpoint() = default;

void CControlEndpoint::__UpdateRequestData(void* buffer, uint32_t* length, uint32_t timeout) {
    if (length == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid parameter");
    uint8_t setupAndTimeout[12] = {};
    // Direction goes in bit 7, type in bits 5 and 6, recipient in bits 0 to 4. With the USB
    // standard's codes, a vendor read from the device gives 1 * 128 + 2 * 32 + 0 = 0xC0, and a
    // standard write to an endpoint gives 0x02.
    setupAndTimeout[0] = static_cast<uint8_t>(m_direction * 128 + (m_requestType & 3) * 32 + (m_recipient & 0x1F));
    setupAndTimeout[1] = m_bRequest;
    setupAndTimeout[2] = static_cast<uint8_t>(m_wValue);
    setupAndTimeout[3] = static_cast<uint8_t>(m_wValue >> 8);
    setupAndTimeout[4] = static_cast<uint8_t>(m_wIndex);
    setupAndTimeout[5] = static_cast<uint8_t>(m_wIndex >> 8);
    // The setup packet has 16 bits for the length, so a request can ask for at most 65535 bytes.
    setupAndTimeout[6] = static_cast<uint8_t>(*length);
    setupAndTimeout[7] = static_cast<uint8_t>(*length >> 8);
    // The control header takes whole seconds, rounded down but at least 1: 2500 ms gives 2, and
    // 400 ms gives 1 instead of 0.
    const uint32_t seconds = timeout / 1000 == 0 ? 1 : timeout / 1000;
    for (int i = 0; i < 4; ++i) setupAndTimeout[8 + i] = static_cast<uint8_t>(seconds >> (8 * i));
    _OwnRequest().SetHeader(setupAndTimeout, 0);
    _OwnRequest().GenerateBufferedPacket(buffer, length);
}

bool CControlEndpoint::BeginDataXfer(const std::shared_ptr<CRequestData>& request,
                                     const std::shared_ptr<CNotifyEvent>& event) {
    if (!request || !event) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // One packet is both input and output: the reply comes back into the request's own buffer,
    // behind the header. The user's buffer is not passed to the driver, so FinishDataXfer has to
    // copy the data over.
    return _SystemAPI().IoCtrl(IOCTL_CONTROL_TRANSFER, request->GetBuffer(), request->GetPacketLength(),
                               request->GetBuffer(), request->GetPacketLength(), nullptr,
                               event->GetOverlapped()) != FALSE;
}

bool CControlEndpoint::FinishDataXfer(const std::shared_ptr<CRequestData>& request,
                                      const std::shared_ptr<CNotifyEvent>& event) {
    if (!request || !event) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    const SXferOutcome outcome = _CollectXferOutcome(*request, *event);
    if (request->IsDeviceToHost() && outcome.dataCount > 0) {
        // Checked before the copy, so a reply of 8 bytes for a 4-byte user buffer throws instead
        // of writing past its end.
        if (request->GetUserBuffer() == nullptr || request->GetRequestedLength() < outcome.dataCount)
            THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid user buffer pointer or buffer length.");
    }
    request->SetTransferredLength(outcome.dataCount);
    // The data starts behind the header of SINGLE_TRANSFER_SIZE bytes. Copying before the check of
    // outcome.done means that bytes which arrived in a failed transfer still reach the user,
    // followed by the exception.
    if (request->IsDeviceToHost() && outcome.dataCount > 0)
        std::memcpy(request->GetUserBuffer(), request->GetBuffer() + SINGLE_TRANSFER_SIZE, outcome.dataCount);
    if (!outcome.done) THROW_TL_EXCEPTION(GC_ERR_IO, "IO error. 0x%x", outcome.error);
    return true;
}

void CControlEndpoint::ControlIn(void* buffer, uint32_t* length) {
    // Has to be set before XferData, because the direction becomes the top bit of the first setup
    // byte.
    m_direction = DEVICE_TO_HOST;
    XferData(buffer, length, DRIVER_REQUEST_WAIT_MS);
}

void CControlEndpoint::ControlOut(void* buffer, uint32_t* length) {
    m_direction = HOST_TO_DEVICE;
    XferData(buffer, length, DRIVER_REQUEST_WAIT_MS);
}

void CControlEndpoint::__SetRequest(uint32_t recipient, uint32_t type, uint8_t request, uint16_t value,
                                    uint16_t index) {
    m_recipient = recipient;
    m_requestType = type;
    m_bRequest = request;
    m_wValue = value;
    m_wIndex = index;
}

void CControlEndpoint::SetFeatureHalt(uint8_t endpointAddress) {
    // Covers both the setting of the fields and the transfer that uses them; otherwise another
    // thread's request could overwrite them in between.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    __SetRequest(RECIPIENT_ENDPOINT, TYPE_STANDARD, REQUEST_SET_FEATURE, FEATURE_ENDPOINT_HALT, endpointAddress);
    // This request has no data stage. A null buffer with length 0 is accepted here, whereas the
    // bulk endpoint's __UpdateRequestData refuses both.
    uint32_t length = 0;
    ControlOut(nullptr, &length);
}

uint32_t CControlEndpoint::ReadVendorRequestB0() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    __SetRequest(RECIPIENT_DEVICE, TYPE_VENDOR, REQUEST_VENDOR_B0, 0, 0);
    // Zeroed first, so bytes missing from a short reply count as zero. The value is read low byte
    // first: 01 02 00 00 gives 0x0201, or 513.
    uint8_t bytes[4] = {};
    uint32_t length = sizeof(bytes);
    ControlIn(bytes, &length);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void CControlEndpoint::GetDescriptorByRequest(uint8_t type, uint8_t index, void* buffer, uint32_t* length) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The descriptor type is the high byte of wValue and the index the low one: string descriptor
    // 2, of USB type 3, gives 3 * 256 + 2 = 0x0302.
    __SetRequest(RECIPIENT_DEVICE, TYPE_STANDARD, REQUEST_GET_DESCRIPTOR, static_cast<uint16_t>(type * 256 + index),
                 0);
    ControlIn(buffer, length);
}

void CControlEndpoint::SmartGetDescriptor(uint8_t type, uint8_t index, void* buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr || *length == 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    const uint8_t key[2] = {type, index};
    // A cache read changes *length only when it succeeds, so after a failure the device is still
    // asked for the full length the caller wanted.
    try {
        GetDeviceDescriptorFromCache(key, buffer, length);
        return;
    } catch (const Client::CTLException&) {
        // The device itself is asked instead.
    }
    GetDescriptorByRequest(type, index, buffer, length);
}

void CControlEndpoint::GetDeviceDescriptorFromCache(const uint8_t* key, void* buffer, uint32_t* length) {
    if (key == nullptr || buffer == nullptr || length == nullptr || *length == 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    auto event = std::make_shared<CNotifyEvent>();
    // The driver writes into a buffer of our own, so a late completion cannot touch the caller's.
    auto reply = std::make_shared<std::vector<uint8_t>>(*length, 0);
    uint8_t keyCopy[2] = {key[0], key[1]};
    try {
        _SystemAPI().IoCtrl(IOCTL_GET_CACHED_DESCRIPTOR, keyCopy, sizeof(keyCopy), reply->data(), *length, nullptr,
                            event->GetOverlapped());
    } catch (const Client::CTLException&) {
        THROW_TL_EXCEPTION(GC_ERR_IO, "Failed to read string descriptor");
    }
    // The wait only limits the time spent here; whether the request has finished is decided by
    // GetOverlappedResult, which with FALSE returns at once.
    event->Wait(DRIVER_REQUEST_WAIT_MS);
    DWORD count = 0;
    if (!ZvOS::GetOverlappedResult(nullptr, event->GetOverlapped(), &count, FALSE)) {
        // If the driver is still working on the request, the reply buffer and the event are handed
        // over to be kept until it completes. Dropping them here would let the driver write into
        // freed memory.
        if (event->IsPending()) _SystemAPI().KeepUntilComplete(reply, event);
        THROW_TL_EXCEPTION(GC_ERR_IO, "Failed to read string descriptor");
    }
    if (count > *length) count = *length;
    std::memcpy(buffer, reply->data(), count);
    *length = count;
}

std::string CControlEndpoint::GetStringDescriptor(uint8_t index) {
    // In USB descriptors index 0 means that there is no string, so nothing is requested.
    if (index == 0) return std::string();
    uint8_t head[2] = {};
    uint32_t headLength = sizeof(head);
    // The first read fetches just the two header bytes; the declared length in the first of them
    // sizes the second read.
    SmartGetDescriptor(USB_STRING_DESCRIPTOR_TYPE, index, head, &headLength);
    const uint8_t bLength = head[0];
    if (bLength == 0) return std::string();
    std::vector<uint8_t> bytes(bLength, 0);
    uint32_t received = bLength;
    SmartGetDescriptor(USB_STRING_DESCRIPTOR_TYPE, index, bytes.data(), &received);
    // Only what the device returned counts, and never more than it declared.
    const uint32_t end = std::min<uint32_t>(received, bLength);
    std::string text;
    // The text follows the two header bytes as UTF-16 units, low byte first, and the low byte
    // alone is kept, so characters above 0xFF do not keep their value. The bytes 41 00 42 00 after
    // the header give "AB", and a zero low byte ends the text early.
    for (uint32_t i = 2; i < end; i += 2) {
        if (bytes[i] == 0) break;
        text.push_back(static_cast<char>(bytes[i]));
    }
    return text;
}

}  // namespace USB
}  // namespace GenICam
