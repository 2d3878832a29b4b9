// Firmware upgrade through the camera port: switching the camera to its upgrade application and
// finding it again by its MAC address, erasing and writing flash, switching back.
#include <arpa/inet.h>

#include <chrono>
#include <memory>
#include <thread>

#include "Device.h"
#include "DeviceDiscovery.h"
#include "DeviceInfo.h"
#include "DevicePort.h"
#include "Errors/TLException.h"
#include "GVCPCtrlPort.h"
#include "Heartbeat/TimerThread.h"
#include "InstanceFactory.h"
#include "RegisterMap/Feature.h"

namespace GenICam {
namespace Client {

namespace {

enum : uint64_t {
    REG_UPGRADE_CONTROL_ALTERNATE = 0xE000,
    REG_UPGRADE_CONTROL = 0xF000,
    REG_UPGRADE_ERASE = 0xF004,
    REG_UPGRADE_MODE = 0xF014,
};

enum : int32_t { STATUS_FLASH_ERROR = 0xD006, STATUS_CRC_FAILED = 0xD009 };

constexpr uint64_t kDiscoveryAnswerMs = 200;
constexpr uint32_t kDiscoveryFailurePauseMs = 100;
// Dynamic address assignment with link-local address and no persistent address.
constexpr uint32_t kLinkLocalOnlyConfiguration = 6;

}  // namespace

void CDevicePort::EnterUpgradeMode(uint64_t intervalMs, uint32_t attempts) {
    if (m_heartbeat == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_ACCESS_DENIED, "In Current Access Mode,the Operation is Denied!");
    // Bounded so that a wrong argument cannot hold the caller for hours.
    if (intervalMs > MAX_UPGRADE_INTERVAL_MS || attempts > MAX_UPGRADE_ATTEMPTS)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    m_heartbeat->CancelTimer();
    __SetUpgradeMode(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));

    std::unique_ptr<CDeviceInfo> found;
    bool linkLocal = false;
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        found = __FindDeviceByMAC();
        if (!found) continue;
        if (found->GetIPConfigCurrent() != kLinkLocalOnlyConfiguration) break;
        linkLocal = found->GetIPText().compare(0, 7, "169.254") == 0;
        if (!linkLocal) break;
    }
    if (found && linkLocal) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Not allow update,please check network status!");
    if (!found)
        THROW_TL_EXCEPTION(GC_ERR_DEVICE_OFFLINE,
                           "Can't discovery the divcie after the devcie enter manufacturer application !");
    __ReplaceChannel(found->GetIP());
    {
        std::shared_lock<std::shared_mutex> channel(m_channelLock);
        m_channel->SetPrivilege(m_heldCCP);
    }
    m_heartbeat->SetTimer();
}

// The new channel is made first, so a failure leaves the old one in place. The exclusive lock
// waits for every user of the old channel, the heartbeat's tick included.
void CDevicePort::__ReplaceChannel(uint32_t deviceAddress) {
    CGVCPCtrlPort* channel = CInstanceFactory::CreateCtrlPort(m_hostAddress, deviceAddress);
    CFeature* feature = nullptr;
    try {
        feature = new CFeature(channel);
    } catch (...) {
        CInstanceFactory::DestroyCtrlPort(channel);
        throw;
    }
    std::unique_lock<std::shared_mutex> lock(m_channelLock);
    std::swap(channel, m_channel);
    std::swap(feature, m_feature);
    delete feature;
    CInstanceFactory::DestroyCtrlPort(channel);
}

std::unique_ptr<CDeviceInfo> CDevicePort::__FindDeviceByMAC() {
    CDeviceDiscovery* discovery = nullptr;
    std::unique_ptr<CDeviceInfo> found;
    try {
        const std::string mac = m_device->GetDeviceInfo()->GetMACText();
        discovery = CInstanceFactory::CreateDeviceDiscovery(0, m_hostAddress);
        discovery->SendDiscovery(0);
        DISCOVERY_RECORD_LIST records;
        discovery->ReceiveAcks(records, kDiscoveryAnswerMs);
        for (const auto& record : records) {
            if (record->GetMACText() == mac) {
                found.reset(new CDeviceInfo(*record));
                break;
            }
        }
    } catch (...) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kDiscoveryFailurePauseMs));
        found.reset();
    }
    CInstanceFactory::DestroyDeviceDiscovery(discovery);
    return found;
}

void CDevicePort::WriteUpgradeFile(uint64_t address, const void* pBuffer, size_t* piSize, uint64_t eraseBlockLength,
                                   uint64_t headLength, int32_t whole, int32_t alternate) {
    if (pBuffer == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pBuffer Invalid Parameter");
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pui32Size Invalid Parameter");
    if (whole == 0 && *piSize <= headLength)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pui32Size <= ui32SynLen Invalid Parameter");
    // An erase block of 0 bytes would never finish the erase.
    if (eraseBlockLength == 0 && *piSize != 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    __SetUpgradeControl(1, alternate);
    try {
        __EraseFlash(static_cast<uint32_t>(address), *piSize, eraseBlockLength);
        const auto* bytes = static_cast<const uint8_t*>(pBuffer);
        if (whole != 0) {
            __CommonWriteData(address, bytes, piSize);
        } else {
            size_t tail = *piSize - headLength;
            __CommonWriteData(address + headLength, bytes + headLength, &tail);
            // The head goes last, so an interrupted image never starts with a valid head.
            size_t head = headLength;
            if (head != 0) __CommonWriteData(address, bytes, &head);
        }
    } catch (const CTLException& error) {
        if (error.code() == GC_ERR_TIMEOUT) throw;  // the camera is gone; nothing to reset
        __ResetUpgradeControl(alternate);
        if (error.code() == STATUS_FLASH_ERROR) THROW_TL_EXCEPTION(STATUS_FLASH_ERROR, "Device return flash error");
        if (error.code() == STATUS_CRC_FAILED) THROW_TL_EXCEPTION(STATUS_CRC_FAILED, "Device return CRC failed");
        throw;
    } catch (...) {
        __ResetUpgradeControl(alternate);
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexpert Error.");
    }
    __SetUpgradeControl(0, alternate);
}

void CDevicePort::LeaveUpgradeMode() { __SetUpgradeMode(1); }

void CDevicePort::__WriteUpgradeWord(uint64_t address, uint32_t value) {
    const uint32_t bigEndian = htonl(value);
    size_t size = sizeof(bigEndian);
    __CommonWriteData(address, &bigEndian, &size);
}

void CDevicePort::__SetUpgradeMode(uint32_t value) { __WriteUpgradeWord(REG_UPGRADE_MODE, value); }

void CDevicePort::__SetUpgradeControl(uint32_t value, int32_t alternate) {
    __WriteUpgradeWord(alternate != 0 ? REG_UPGRADE_CONTROL_ALTERNATE : REG_UPGRADE_CONTROL, value);
}

void CDevicePort::__ResetUpgradeControl(int32_t alternate) {
    try {
        __SetUpgradeControl(0, alternate);
    } catch (const CTLException&) {
        // The first failure is the one the caller needs to see.
    }
}

void CDevicePort::__EraseFlash(uint32_t start, uint64_t length, uint64_t eraseBlockLength) {
    while (length > 0) {
        __WriteUpgradeWord(REG_UPGRADE_ERASE, start);
        const uint64_t step = length < eraseBlockLength ? length : eraseBlockLength;
        start += static_cast<uint32_t>(step);
        length -= step;
    }
}

}  // namespace Client
}  // namespace GenICam
