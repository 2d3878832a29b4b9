/*
 * Carries out the I/O controls of one open handle. IoControl first checks that the device is still
 * the one that was opened, then what the handle may do, and passes the request to a handler that
 * checks its buffers before using the link or the descriptor cache. Bulk transfers finish later
 * through their completion; the other requests have run by the time __Complete reports them,
 * either in the overlapped record or as return value and last error.
 */
#include "U3VDriverDevice.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ZvU3VDriver {

namespace {

constexpr DWORD IOCTL_CONTROL_TRANSFER = 0x220004;
constexpr DWORD IOCTL_BULK_TRANSFER = 0x22000A;
constexpr DWORD IOCTL_RESET_PIPE = 0x220010;
constexpr DWORD IOCTL_RECOVER_DEVICE = 0x220014;
constexpr DWORD IOCTL_ABORT_PIPE = 0x220018;
constexpr DWORD IOCTL_GET_CACHED_DESCRIPTOR = 0x22001C;
constexpr DWORD IOCTL_SET_CACHED_USER_NAME = 0x220020;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
// The standard request that reads a descriptor of the device: no interface needs claiming for it.
constexpr uint8_t GET_DESCRIPTOR_FROM_DEVICE = 0x80;
constexpr uint8_t GET_DESCRIPTOR = 6;

// The header comes before the data in a control packet, and its first eight bytes are the USB
// setup packet.
constexpr uint32_t HEADER_SIZE = 69;
constexpr uint32_t HEADER_TIMEOUT = 8;
constexpr uint32_t HEADER_ENDPOINT = 12;
constexpr uint32_t HEADER_DATA_LENGTH = 25;
constexpr uint32_t MAX_BUFFERED = 16384;
constexpr uint32_t MAX_DIRECT = 4194304;
// Below the value that means no time-out at all.
constexpr uint64_t MAX_TIMEOUT_MS = 0xFFFFFFFE;

// Assembles a little-endian value byte by byte, because a field can be unaligned, as the data
// length at offset 25 is. Bytes E8 03 00 00 give 1000.
uint32_t Load32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

// The later members are built from m_device, as link has been moved from; this relies on m_device
// being declared first.
CU3VDriverDevice::CU3VDriverDevice(std::shared_ptr<IDeviceLink> link, ACCESS access)
    : m_device(std::move(link)),
      m_cache(CDescriptorCache::Of(m_device)),
      m_generation(m_device->Generation()),
      m_access(access) {}

// Pending completions write to the callers' overlapped records, so they are ended before the
// handle goes away.
CU3VDriverDevice::~CU3VDriverDevice() { CancelAll(); }

// The handle's address is the owner given to SubmitBulk, so requests of other handles on the same
// device carry on.
void CU3VDriverDevice::CancelAll() { m_device->CancelOwner(this); }

BOOL CU3VDriverDevice::__Refuse(DWORD error) {
    ZvOS::SetLastError(error);
    return FALSE;
}

// Decides what a query handle may do. The size test guards the reads of the first two bytes; other
// control transfers are turned down.
bool CU3VDriverDevice::__ReadsDescriptor(DWORD controlCode, const uint8_t* input, DWORD inSize) {
    if (controlCode == IOCTL_GET_CACHED_DESCRIPTOR) return true;
    return controlCode == IOCTL_CONTROL_TRANSFER && input != nullptr && inSize >= HEADER_SIZE &&
           input[0] == GET_DESCRIPTOR_FROM_DEVICE && input[1] == GET_DESCRIPTOR;
}

// With an overlapped record the call returns FALSE and ERROR_IO_PENDING even though the work is
// done, and success or failure is found in the record. Without one, the status becomes the last
// error.
BOOL CU3VDriverDevice::__Complete(OVERLAPPED* overlapped, DWORD* bytesReturned, uint32_t status, uint32_t bytes) {
    if (overlapped != nullptr) {
        ZvOS::CompleteOverlapped(overlapped, status, status == 0 ? bytes : 0);
        return __Refuse(ZvOS::ERROR_IO_PENDING);
    }
    if (bytesReturned != nullptr) *bytesReturned = bytes;
    return status == 0 ? TRUE : __Refuse(status);
}

BOOL CU3VDriverDevice::IoControl(DWORD controlCode, void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize,
                                 DWORD* bytesReturned, OVERLAPPED* overlapped) {
    // A handle opened before the device left the bus belongs to a device that is gone.
    if (!m_device->IsConnected() || m_device->Generation() != m_generation)
        return __Refuse(ZvOS::ERROR_DEVICE_NOT_CONNECTED);
    auto* input = static_cast<uint8_t*>(inBuffer);
    if (m_access == ACCESS::Query && !__ReadsDescriptor(controlCode, input, inSize))
        return __Refuse(ZvOS::ERROR_ACCESS_DENIED);
    switch (controlCode) {
        case IOCTL_CONTROL_TRANSFER:
            // The packet carries both the request and the data that comes back, so input and
            // output must be one buffer.
            if (outBuffer != inBuffer) return __Refuse(ZvOS::ERROR_INVALID_PARAMETER);
            return __ControlTransfer(input, inSize, outSize, overlapped);
        case IOCTL_BULK_TRANSFER:
            return __BulkTransfer(input, inSize, outBuffer, outSize, overlapped);
        case IOCTL_RESET_PIPE:
        case IOCTL_ABORT_PIPE:
            return __PipeRequest(controlCode, input, inSize, bytesReturned, overlapped);
        case IOCTL_RECOVER_DEVICE:
            return __Complete(overlapped, bytesReturned, m_device->Recover(), 0);
        case IOCTL_GET_CACHED_DESCRIPTOR:
            return __CachedDescriptor(input, inSize, outBuffer, outSize, bytesReturned, overlapped);
        case IOCTL_SET_CACHED_USER_NAME:
            return __SetUserName(input, inSize, bytesReturned, overlapped);
        default:
            return __Refuse(ERROR_INVALID_FUNCTION);
    }
}

BOOL CU3VDriverDevice::__ControlTransfer(uint8_t* packet, DWORD inSize, DWORD outSize, OVERLAPPED* overlapped) {
    // The lower bound also keeps the subtraction of HEADER_SIZE below from wrapping.
    if (packet == nullptr || inSize < HEADER_SIZE || outSize != inSize || inSize > HEADER_SIZE + MAX_BUFFERED)
        return __Refuse(ZvOS::ERROR_INVALID_PARAMETER);
    const uint16_t wLength = static_cast<uint16_t>(packet[6] | packet[7] << 8);
    // The data stage never reaches past the packet the caller gave.
    const uint32_t room = std::min(inSize - HEADER_SIZE, Load32(packet + HEADER_DATA_LENGTH));
    // The smallest of three limits. With wLength 255, a header length of 64 and a packet of 101
    // bytes, 32 bytes follow the header, so 32 are transferred.
    const uint32_t length = std::min<uint32_t>(wLength, room);
    uint32_t transferred = 0;
    // A control request's time-out comes in whole seconds.
    const uint64_t timeoutMs = uint64_t{Load32(packet + HEADER_TIMEOUT)} * 1000;
    // The product is kept in 64 bits and capped: 5,000,000 seconds are 5,000,000,000 ms, which
    // would wrap in 32 bits.
    const uint32_t status = m_device->ControlTransfer(packet, packet + HEADER_SIZE, length,
                                                      static_cast<uint32_t>(std::min<uint64_t>(timeoutMs, MAX_TIMEOUT_MS)),
                                                      &transferred);
    // The count includes the header, so 18 bytes received are reported as 87.
    return __Complete(overlapped, nullptr, status, HEADER_SIZE + std::min(transferred, length));
}

BOOL CU3VDriverDevice::__BulkTransfer(const uint8_t* header, DWORD inSize, void* data, DWORD length,
                                      OVERLAPPED* overlapped) {
    // An overlapped record is required, since the result may arrive after this call has returned.
    if (header == nullptr || inSize < HEADER_SIZE || data == nullptr || length == 0 || length > MAX_DIRECT ||
        overlapped == nullptr)
        return __Refuse(ZvOS::ERROR_INVALID_PARAMETER);
    const uint8_t endpoint = header[HEADER_ENDPOINT];
    const uint32_t timeout = Load32(header + HEADER_TIMEOUT);
    // The caller's buffer goes to the link as it is and must stay valid until completion. The
    // time-out is passed on unscaled, unlike that of a control transfer. The callbacks hold only
    // the record, not this handle.
    m_device->SubmitBulk(
        endpoint, data, length, timeout, this,
        [overlapped](uint32_t status, uint32_t bytes) { ZvOS::CompleteOverlapped(overlapped, status, bytes); },
        [overlapped](bool held) { ZvOS::MarkOverlappedHeld(overlapped, held); });
    // Pending is returned even if the completion has already run, so a failure shows up only in
    // the record.
    return __Refuse(ZvOS::ERROR_IO_PENDING);
}

BOOL CU3VDriverDevice::__PipeRequest(DWORD controlCode, const uint8_t* input, DWORD inSize, DWORD* bytesReturned,
                                     OVERLAPPED* overlapped) {
    // The first byte is the endpoint address.
    if (input == nullptr || inSize < 1) return __Refuse(ZvOS::ERROR_INVALID_PARAMETER);
    const uint32_t status =
        controlCode == IOCTL_RESET_PIPE ? m_device->ResetPipe(input[0]) : m_device->AbortPipe(input[0]);
    return __Complete(overlapped, bytesReturned, status, 0);
}

BOOL CU3VDriverDevice::__CachedDescriptor(const uint8_t* key, DWORD inSize, void* output, DWORD outSize,
                                          DWORD* bytesReturned, OVERLAPPED* overlapped) {
    if (key == nullptr || inSize < 2 || output == nullptr || outSize == 0)
        return __Refuse(ZvOS::ERROR_INVALID_PARAMETER);
    std::vector<uint8_t> bytes;
    const uint32_t status = m_cache->Get(key[0], key[1], bytes);
    // A short output buffer truncates the descriptor and still succeeds: 18 bytes into room for 9
    // copies and reports 9.
    const uint32_t count = std::min<uint32_t>(outSize, static_cast<uint32_t>(bytes.size()));
    if (status == 0) std::memcpy(output, bytes.data(), count);
    return __Complete(overlapped, bytesReturned, status, count);
}

BOOL CU3VDriverDevice::__SetUserName(const uint8_t* descriptor, DWORD inSize, DWORD* bytesReturned,
                                     OVERLAPPED* overlapped) {
    // The cache checks the format. The name is stored there for handles sharing it and is not sent
    // to the device.
    if (!m_cache->SetUserName(descriptor, inSize)) return __Refuse(ZvOS::ERROR_INVALID_PARAMETER);
    return __Complete(overlapped, bytesReturned, 0, 0);
}

}  // namespace ZvU3VDriver
