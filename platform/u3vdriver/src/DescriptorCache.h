// The driver's copy of a device's descriptors: device and configuration descriptors as
// read from the device, and the user-defined name that the host last handed over.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "DeviceLink.h"

namespace ZvU3VDriver {

class CDescriptorCache {
public:
    // The one cache of the device a link reaches, refreshed when the device re-enumerated.
    static std::shared_ptr<CDescriptorCache> Of(const std::shared_ptr<IDeviceLink>& link);

    // Fills bytes with the descriptor; a status other than 0 when it cannot.
    uint32_t Get(uint8_t type, uint8_t index, std::vector<uint8_t>& bytes);
    // A string descriptor for the device's user-defined name; false when malformed.
    bool SetUserName(const uint8_t* descriptor, uint32_t length);

private:
    explicit CDescriptorCache(std::shared_ptr<IDeviceLink> link);
    uint32_t __ReadFromDevice(uint8_t type, uint8_t index, std::vector<uint8_t>& bytes);
    void __RefreshIfReenumerated();
    uint8_t __UserNameIndex();

    std::shared_ptr<IDeviceLink> m_link;
    std::mutex m_lock;
    uint32_t m_generation = 0;
    std::map<uint8_t, std::vector<uint8_t>> m_cached;  // by descriptor type: device, configuration
    std::vector<uint8_t> m_userName;
};

}  // namespace ZvU3VDriver
