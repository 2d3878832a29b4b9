// Requests on a driver handle the way the producer builds them: the 69-byte header, bulk
// transfers waited for through their overlapped record, and control-protocol commands.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "os/Win32.h"

namespace RawRequests {

using BYTES = std::vector<uint8_t>;
constexpr DWORD IOCTL_CONTROL_TRANSFER = 0x220004;
constexpr DWORD IOCTL_BULK_TRANSFER = 0x22000A;
constexpr DWORD IOCTL_RESET_PIPE = 0x220010;
constexpr size_t HEADER_SIZE = 69;

inline void Put(BYTES& bytes, size_t offset, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t Get(const BYTES& bytes, size_t offset, int width) {
    uint64_t value = 0;
    for (int i = width; i > 0; --i) value = (value << 8) | bytes[offset + i - 1];
    return value;
}

// A bulk transfer handed to the driver; `overlapped` and `data` stay put until EndBulk. The
// status is the system error code of a request the driver refused at once.
inline DWORD BeginBulk(HANDLE device, HANDLE event, uint8_t endpoint, BYTES& data, uint32_t timeout,
                       OVERLAPPED& overlapped) {
    BYTES header(HEADER_SIZE, 0);
    Put(header, 8, timeout, 4);
    header[12] = endpoint;
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event;
    if (!ZvOS::DeviceIoControl(device, IOCTL_BULK_TRANSFER, header.data(), HEADER_SIZE, data.data(),
                               static_cast<DWORD>(data.size()), nullptr, &overlapped) &&
        ZvOS::GetLastError() != ZvOS::ERROR_IO_PENDING)
        return ZvOS::GetLastError();
    return 0;
}

// Waits for a transfer begun; the status is the system error code, data shrinks to what arrived.
inline DWORD EndBulk(HANDLE device, HANDLE event, BYTES& data, OVERLAPPED& overlapped) {
    // The event, not the status word, says the driver is done with the record.
    ZvOS::WaitForSingleObject(event, ZvOS::INFINITE);
    DWORD count = 0;
    const BOOL done = ZvOS::GetOverlappedResult(device, &overlapped, &count, FALSE);
    data.resize(count);
    return done ? 0 : ZvOS::GetLastError();
}

// One bulk transfer; the status is the system error code, data shrinks to what arrived.
inline DWORD Bulk(HANDLE device, HANDLE event, uint8_t endpoint, BYTES& data, uint32_t timeout = 1000) {
    OVERLAPPED overlapped;
    const DWORD refused = BeginBulk(device, event, endpoint, data, timeout, overlapped);
    return refused != 0 ? refused : EndBulk(device, event, data, overlapped);
}

inline BYTES Command(uint16_t id, uint64_t address, const BYTES& payload, uint16_t readLength, uint16_t requestId) {
    BYTES command(20 + (id == 0x0800 ? 4 : payload.size()), 0);
    Put(command, 0, 0x43563355, 4);
    Put(command, 4, 0x4000, 2);
    Put(command, 6, id, 2);
    Put(command, 8, command.size() - 12, 2);
    Put(command, 10, requestId, 2);
    Put(command, 12, address, 8);
    if (id == 0x0800)
        Put(command, 22, readLength, 2);
    else
        std::copy(payload.begin(), payload.end(), command.begin() + 20);
    return command;
}

}  // namespace RawRequests
