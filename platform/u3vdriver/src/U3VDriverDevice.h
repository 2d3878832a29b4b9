// One open handle of the driver on a camera: the seven I/O controls.
#pragma once

#include <memory>

#include "DescriptorCache.h"
#include "DeviceLink.h"
#include "os/Win32.h"

namespace ZvU3VDriver {

class CU3VDriverDevice : public ZvOS::IDevice {
public:
    // A query handle only reads descriptors, which the device gives without being claimed.
    enum class ACCESS { Full, Query };
    explicit CU3VDriverDevice(std::shared_ptr<IDeviceLink> link, ACCESS access = ACCESS::Full);
    ~CU3VDriverDevice() override;

    BOOL IoControl(DWORD controlCode, void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize,
                   DWORD* bytesReturned, OVERLAPPED* overlapped) override;
    void CancelAll() override;

private:
    BOOL __ControlTransfer(uint8_t* packet, DWORD inSize, DWORD outSize, OVERLAPPED* overlapped);
    BOOL __BulkTransfer(const uint8_t* header, DWORD inSize, void* data, DWORD length, OVERLAPPED* overlapped);
    BOOL __PipeRequest(DWORD controlCode, const uint8_t* input, DWORD inSize, DWORD* bytesReturned,
                       OVERLAPPED* overlapped);
    BOOL __CachedDescriptor(const uint8_t* key, DWORD inSize, void* output, DWORD outSize, DWORD* bytesReturned,
                            OVERLAPPED* overlapped);
    BOOL __SetUserName(const uint8_t* descriptor, DWORD inSize, DWORD* bytesReturned, OVERLAPPED* overlapped);
    // A request the driver ran to its end, reported as the caller asked (record or return value).
    static BOOL __Complete(OVERLAPPED* overlapped, DWORD* bytesReturned, uint32_t status, uint32_t bytes);
    static BOOL __Refuse(DWORD error);
    static bool __ReadsDescriptor(DWORD controlCode, const uint8_t* input, DWORD inSize);

    std::shared_ptr<IDeviceLink> m_device;
    std::shared_ptr<CDescriptorCache> m_cache;
    const uint32_t m_generation;
    const ACCESS m_access;
};

}  // namespace ZvU3VDriver
