/*
 * Serves the descriptors of a device, answering from memory where it can. Of hands out one shared
 * cache per link identity, so a name set through one handle is seen by the others on that device.
 * Get and SetUserName both start by dropping what is held if the link's generation has moved on.
 * Get then reads a device or configuration descriptor at most once per generation, while strings
 * go to the device unless the index is that of the user name and a name has been set.
 */
#include "DescriptorCache.h"

#include <algorithm>

namespace ZvU3VDriver {

namespace {
constexpr uint8_t DEVICE_DESCRIPTOR = 1;
constexpr uint8_t CONFIGURATION_DESCRIPTOR = 2;
constexpr uint8_t STRING_DESCRIPTOR = 3;
constexpr uint8_t DEVICE_INFO_DESCRIPTOR = 0x24;
constexpr uint32_t DEVICE_INFO_USER_NAME_INDEX = 18;
constexpr uint32_t MAX_DESCRIPTOR = 0xFFFF;
// Two header bytes and up to 64 two-byte characters, 130 bytes in all.
constexpr uint32_t MAX_USER_NAME_DESCRIPTOR = 2 + 2 * 64;
constexpr uint32_t DESCRIPTOR_TIMEOUT_MS = 1000;
}  // namespace

std::shared_ptr<CDescriptorCache> CDescriptorCache::Of(const std::shared_ptr<IDeviceLink>& link) {
    static std::mutex lock;
    static std::map<const void*, std::weak_ptr<CDescriptorCache>> caches;
    std::lock_guard<std::mutex> guard(lock);
    // The map holds weak pointers, so it keeps no cache alive; entries whose last user has gone
    // are swept out here.
    for (auto it = caches.begin(); it != caches.end();) it = it->second.expired() ? caches.erase(it) : std::next(it);
    std::shared_ptr<CDescriptorCache> cache = caches[link->Identity()].lock();
    if (!cache) {
        cache.reset(new CDescriptorCache(link));
        caches[link->Identity()] = cache;
    }
    return cache;
}

CDescriptorCache::CDescriptorCache(std::shared_ptr<IDeviceLink> link)
    : m_link(std::move(link)), m_generation(m_link->Generation()) {}

void CDescriptorCache::__RefreshIfReenumerated() {
    if (m_generation == m_link->Generation()) return;
    m_generation = m_link->Generation();
    m_cached.clear();
    m_userName.clear();
}

uint32_t CDescriptorCache::__ReadFromDevice(uint8_t type, uint8_t index, std::vector<uint8_t>& bytes) {
    // A standard GET_DESCRIPTOR request: type and index share one field, index first, and the last
    // two bytes ask for up to 65535 bytes. Type 2, index 0 gives 80 06 00 02 00 00 FF FF.
    const uint8_t setup[8] = {0x80, 6, index, type, 0, 0, 0xFF, 0xFF};
    bytes.assign(MAX_DESCRIPTOR, 0);
    uint32_t received = 0;
    const uint32_t status = m_link->ControlTransfer(setup, bytes.data(), MAX_DESCRIPTOR, DESCRIPTOR_TIMEOUT_MS, &received);
    bytes.resize(status == 0 ? std::min(received, MAX_DESCRIPTOR) : 0);
    return status;
}

uint8_t CDescriptorCache::__UserNameIndex() {
    std::vector<uint8_t> configuration;
    if (Get(CONFIGURATION_DESCRIPTOR, 0, configuration) != 0) return 0;
    // Each descriptor starts with its own length, which leads to the next one: a first length of 9
    // moves on to offset 9. A zero length ends the walk, as it would otherwise never advance.
    for (size_t at = 0; at + 1 < configuration.size() && configuration[at] != 0; at += configuration[at]) {
        if (configuration[at + 1] == DEVICE_INFO_DESCRIPTOR && at + DEVICE_INFO_USER_NAME_INDEX < configuration.size())
            return configuration[at + DEVICE_INFO_USER_NAME_INDEX];
    }
    return 0;
}

uint32_t CDescriptorCache::Get(uint8_t type, uint8_t index, std::vector<uint8_t>& bytes) {
    std::unique_lock<std::mutex> guard(m_lock);
    __RefreshIfReenumerated();
    if (type == STRING_DESCRIPTOR) {
        const bool userName = !m_userName.empty();
        // __UserNameIndex calls Get, which takes m_lock again, and std::mutex is not recursive, so
        // the lock has to be released first.
        guard.unlock();
        if (userName && index != 0 && index == __UserNameIndex()) {
            guard.lock();
            bytes = m_userName;
            return 0;
        }
        // Strings are not kept: they are asked of the device each time.
        return __ReadFromDevice(type, index, bytes);
    }
    if (index != 0 || (type != DEVICE_DESCRIPTOR && type != CONFIGURATION_DESCRIPTOR)) return ZvSim::USB_STALL;
    const auto found = m_cached.find(type);
    if (found != m_cached.end()) {
        bytes = found->second;
        return 0;
    }
    const uint32_t status = __ReadFromDevice(type, index, bytes);
    // A failed read is not stored, so the next call asks the device again.
    if (status == 0) m_cached[type] = bytes;
    return status;
}

bool CDescriptorCache::SetUserName(const uint8_t* descriptor, uint32_t length) {
    // The length is tested before bytes 0 and 1 are read. An accepted descriptor has at least two
    // bytes, so an empty m_userName can mean that no name is set.
    if (descriptor == nullptr || length < 2 || length > MAX_USER_NAME_DESCRIPTOR || descriptor[0] != length ||
        descriptor[1] != STRING_DESCRIPTOR || length % 2 != 0)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    __RefreshIfReenumerated();
    m_userName.assign(descriptor, descriptor + length);
    return true;
}

}  // namespace ZvU3VDriver
