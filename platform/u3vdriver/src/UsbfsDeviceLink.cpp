#include "UsbfsDeviceLink.h"

#include <algorithm>

#include "os/Win32.h"

namespace ZvU3VDriver {

namespace {

constexpr uint8_t MISC_CLASS = 0xEF;
constexpr uint8_t U3V_SUBCLASS = 0x05;
constexpr uint32_t NO_TIMEOUT = 0xFFFFFFFF;

uint32_t TransferStatus(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED: return ZvSim::USB_OK;
        case LIBUSB_TRANSFER_TIMED_OUT: return ZvSim::USB_TIMEOUT;
        case LIBUSB_TRANSFER_CANCELLED: return ZvSim::USB_ABORTED;
        case LIBUSB_TRANSFER_NO_DEVICE: return ZvSim::USB_NOT_CONNECTED;
        default: return ZvSim::USB_STALL;
    }
}

uint32_t ErrorStatus(int error) {
    switch (error) {
        case LIBUSB_SUCCESS: return ZvSim::USB_OK;
        case LIBUSB_ERROR_TIMEOUT: return ZvSim::USB_TIMEOUT;
        case LIBUSB_ERROR_NO_DEVICE: return ZvSim::USB_NOT_CONNECTED;
        case LIBUSB_ERROR_INVALID_PARAM: return ZvSim::USB_INVALID_REQUEST;
        case LIBUSB_ERROR_INTERRUPTED: return ZvSim::USB_ABORTED;
        default: return ZvSim::USB_STALL;
    }
}

unsigned int LibusbTimeout(uint32_t timeoutMs) { return timeoutMs == NO_TIMEOUT ? 0 : timeoutMs; }

}  // namespace

struct CUsbfsDeviceLink::PENDING {
    CUsbfsDeviceLink* Link;
    const void* Owner;
    uint8_t Endpoint;
    uint32_t Length;
    ZvSim::BULK_COMPLETION Completion;
    libusb_transfer* Transfer;
};

CUsbfsDeviceLink::CUsbfsDeviceLink(CUsbfsContext& context, libusb_device* device)
    : m_context(context), m_device(libusb_ref_device(device)) {
    libusb_config_descriptor* configuration = nullptr;
    int result = libusb_open(m_device, &m_handle);
    if (result == LIBUSB_SUCCESS) result = libusb_get_active_config_descriptor(m_device, &configuration);
    if (result == LIBUSB_SUCCESS) {
        libusb_set_auto_detach_kernel_driver(m_handle, 1);
        for (int i = 0; i < configuration->bNumInterfaces && result == LIBUSB_SUCCESS; ++i) {
            const libusb_interface& alternates = configuration->interface[i];
            if (alternates.num_altsetting < 1) continue;
            const libusb_interface_descriptor& face = alternates.altsetting[0];
            if (face.bInterfaceClass != MISC_CLASS || face.bInterfaceSubClass != U3V_SUBCLASS) continue;
            result = libusb_claim_interface(m_handle, face.bInterfaceNumber);
            if (result != LIBUSB_SUCCESS) break;
            m_interfaces.push_back(face.bInterfaceNumber);
            for (int e = 0; e < face.bNumEndpoints; ++e)
                if ((face.endpoint[e].bmAttributes & 3) == LIBUSB_TRANSFER_TYPE_BULK)
                    m_bulkEndpoints.push_back(face.endpoint[e].bEndpointAddress);
        }
        libusb_free_config_descriptor(configuration);
    }
    if (result != LIBUSB_SUCCESS) {
        for (int face : m_interfaces) libusb_release_interface(m_handle, face);
        if (m_handle != nullptr) libusb_close(m_handle);
        libusb_unref_device(m_device);
        throw static_cast<DWORD>(result == LIBUSB_ERROR_ACCESS ? ZvOS::ERROR_ACCESS_DENIED
                                 : result == LIBUSB_ERROR_NO_DEVICE ? ZvOS::ERROR_FILE_NOT_FOUND
                                                                    : ZvOS::ERROR_GEN_FAILURE);
    }
    m_context.AddUser();
}

CUsbfsDeviceLink::~CUsbfsDeviceLink() {
    __CancelAndWait([](const PENDING&) { return true; });
    m_context.RemoveUser();
    for (int face : m_interfaces) libusb_release_interface(m_handle, face);
    libusb_close(m_handle);
    libusb_unref_device(m_device);
}

uint32_t CUsbfsDeviceLink::__Status(int libusbError) {
    if (libusbError == LIBUSB_ERROR_NO_DEVICE) m_connected = false;
    return ErrorStatus(libusbError);
}

uint32_t CUsbfsDeviceLink::ControlTransfer(const uint8_t* setup, uint8_t* data, uint32_t length, uint32_t timeoutMs,
                                           uint32_t* transferred) {
    *transferred = 0;
    const uint16_t wLength = static_cast<uint16_t>(setup[6] | setup[7] << 8);
    const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(wLength, length));
    const bool deviceToHost = (setup[0] & LIBUSB_ENDPOINT_IN) != 0;
    // Setup and data stage in a block of our own: the caller's memory only sees what fits it.
    std::vector<uint8_t> block(LIBUSB_CONTROL_SETUP_SIZE + count);
    std::copy(setup, setup + LIBUSB_CONTROL_SETUP_SIZE, block.begin());
    block[6] = static_cast<uint8_t>(count);
    block[7] = static_cast<uint8_t>(count >> 8);
    if (!deviceToHost && count > 0) std::copy(data, data + count, block.begin() + LIBUSB_CONTROL_SETUP_SIZE);

    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    uint32_t status = ZvSim::USB_OK;
    uint32_t moved = 0;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) return ZvSim::USB_STALL;
    libusb_fill_control_transfer(transfer, m_handle, block.data(), &CUsbfsDeviceLink::__OnTransferDone, nullptr,
                                 LibusbTimeout(timeoutMs));
    __Submit(transfer, &block, 0, count, [&](uint32_t result, uint32_t bytes) {
        std::lock_guard<std::mutex> guard(lock);
        status = result;
        moved = bytes;
        done = true;
        ended.notify_all();
    });
    std::unique_lock<std::mutex> guard(lock);
    ended.wait(guard, [&] { return done; });
    if (status == ZvSim::USB_OK && deviceToHost)
        std::copy(block.begin() + LIBUSB_CONTROL_SETUP_SIZE, block.begin() + LIBUSB_CONTROL_SETUP_SIZE + moved, data);
    *transferred = status == ZvSim::USB_OK ? moved : 0;
    return status;
}

void CUsbfsDeviceLink::SubmitBulk(uint8_t endpoint, void* data, uint32_t length, uint32_t timeoutMs, const void* owner,
                                  ZvSim::BULK_COMPLETION completion) {
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr) {
        completion(ZvSim::USB_STALL, 0);
        return;
    }
    libusb_fill_bulk_transfer(transfer, m_handle, endpoint, static_cast<unsigned char*>(data), static_cast<int>(length),
                              &CUsbfsDeviceLink::__OnTransferDone, nullptr, LibusbTimeout(timeoutMs));
    __Submit(transfer, owner, endpoint, length, std::move(completion));
}

void CUsbfsDeviceLink::__Submit(libusb_transfer* transfer, const void* owner, uint8_t endpoint, uint32_t length,
                                ZvSim::BULK_COMPLETION completion) {
    if (!m_connected) {
        libusb_free_transfer(transfer);
        completion(ZvSim::USB_NOT_CONNECTED, 0);
        return;
    }
    auto* pending = new PENDING{this, owner, endpoint, length, std::move(completion), transfer};
    transfer->user_data = pending;
    std::unique_lock<std::mutex> guard(m_lock);
    const int result = libusb_submit_transfer(transfer);
    if (result == LIBUSB_SUCCESS) {
        m_pending.insert(pending);
        return;
    }
    guard.unlock();
    pending->Completion(__Status(result), 0);
    libusb_free_transfer(transfer);
    delete pending;
}

void LIBUSB_CALL CUsbfsDeviceLink::__OnTransferDone(libusb_transfer* transfer) {
    auto* pending = static_cast<PENDING*>(transfer->user_data);
    CUsbfsDeviceLink& link = *pending->Link;
    if (transfer->status == LIBUSB_TRANSFER_NO_DEVICE) link.m_connected = false;
    // What the device reports moved never counts beyond the buffer it was given.
    const uint32_t bytes = std::min<uint32_t>(static_cast<uint32_t>(std::max(transfer->actual_length, 0)), pending->Length);
    pending->Completion(TransferStatus(transfer->status), bytes);
    {
        std::lock_guard<std::mutex> guard(link.m_lock);
        link.m_pending.erase(pending);
    }
    link.m_returned.notify_all();
    libusb_free_transfer(transfer);
    delete pending;
}

template <typename PICK>
void CUsbfsDeviceLink::__CancelAndWait(PICK pick) {
    std::unique_lock<std::mutex> guard(m_lock);
    for (PENDING* pending : m_pending)
        if (pick(*pending)) libusb_cancel_transfer(pending->Transfer);
    m_returned.wait(guard, [&] {
        return std::none_of(m_pending.begin(), m_pending.end(), [&](const PENDING* pending) { return pick(*pending); });
    });
}

uint32_t CUsbfsDeviceLink::AbortPipe(uint8_t endpoint) {
    __CancelAndWait([endpoint](const PENDING& pending) { return pending.Endpoint == endpoint; });
    return m_connected ? ZvSim::USB_OK : ZvSim::USB_NOT_CONNECTED;
}

uint32_t CUsbfsDeviceLink::ResetPipe(uint8_t endpoint) { return __Status(libusb_clear_halt(m_handle, endpoint)); }

void CUsbfsDeviceLink::CancelOwner(const void* owner) {
    __CancelAndWait([owner](const PENDING& pending) { return pending.Owner == owner; });
}

uint32_t CUsbfsDeviceLink::Recover() {
    uint32_t status = ZvSim::USB_OK;
    for (uint8_t endpoint : m_bulkEndpoints) {
        const uint32_t cleared = ResetPipe(endpoint);
        if (status == ZvSim::USB_OK) status = cleared;
    }
    return m_connected ? status : ZvSim::USB_NOT_CONNECTED;
}

}  // namespace ZvU3VDriver
