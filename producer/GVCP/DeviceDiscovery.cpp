/*
 * Sends a discovery command through a port obtained from the instance factory, then collects
 * answers into a caller's list until the time-out or a stop. Sending comes first, since it also
 * clears the stop flag that the receive loop reads. Each answer becomes a record, whose ID decides
 * whether the device is already listed.
 */
#include "DeviceDiscovery.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "GVCPDiscoveryPort.h"
#include "GvcpError.h"
#include "GvcpProtocol.h"
#include "InstanceFactory.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

constexpr uint64_t kSliceMs = 10;

// Stops at 0 instead of wrapping: with a time-out of 100 and 130 ms used the result is 0.
uint64_t Remaining(uint64_t timeoutMs, ULONGLONG start) {
    const ULONGLONG used = ZvOS::GetTickCount64() - start;
    return used < timeoutMs ? timeoutMs - used : 0;
}

}  // namespace

CDeviceDiscovery::CDeviceDiscovery(uint32_t adapterAddress)
    : m_port(CInstanceFactory::CreateDiscoveryPort(adapterAddress, true)), m_stop(false),
      m_adapterAddress(adapterAddress) {}

CDeviceDiscovery::~CDeviceDiscovery() { CInstanceFactory::DestroyDiscoveryPort(m_port); }

void CDeviceDiscovery::__SendTo(uint32_t destination) {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_stop = false;
    m_port->SendDiscoveryPacket(destination);
}

// For example, address 0x0A000105 with mask 0xFFFFFF00 gives 0x0A0001FF.
void CDeviceDiscovery::SendDiscovery(uint32_t subnetMask) { __SendTo(m_adapterAddress | ~subnetMask); }

void CDeviceDiscovery::Stop() {
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_stop = true;
}

std::shared_ptr<CDiscoveryRecord> CDeviceDiscovery::_DoMakeRecord(const uint8_t* acknowledge) {
    return std::make_shared<CDiscoveryRecord>(acknowledge);
}

void CDeviceDiscovery::ReceiveAcks(DISCOVERY_RECORD_LIST& devices, uint64_t timeoutMs) {
    const ULONGLONG start = ZvOS::GetTickCount64();
    uint64_t remaining = timeoutMs;
    uint8_t acknowledge[DISCOVERY_ACK_SIZE];
    // Looked up once an answer: a flood of answers must not cost a walk of the whole list each.
    std::unordered_set<std::string> listed;
    // Seeding from the caller's list lets several passes share one list without repeating a
    // device.
    for (const auto& known : devices)
        if (known) listed.insert(known->GetID());
    while (remaining > 0) {
        const auto slice = static_cast<uint32_t>(remaining < kSliceMs ? remaining : kSliceMs);
        // Cleared every time because records read fixed offsets, and a shorter answer must not
        // show bytes of the previous one.
        std::fill(acknowledge, acknowledge + sizeof(acknowledge), 0);
        try {
            m_port->RecvDiscoveryPacket(acknowledge, slice);
        } catch (const std::exception& error) {
            int32_t code = 0;
            // A quiet slice (-1011) and an I/O error (-1010) do not end the pass; other errors do.
            if (!GvcpErrorCode(error, code) || (code != -1011 && code != -1010)) throw;
            if (m_stop) return;
            remaining = Remaining(timeoutMs, start);
            continue;
        }
        std::shared_ptr<CDiscoveryRecord> record = _DoMakeRecord(acknowledge);
        if (listed.count(record->GetID()) == 0) {
            if (devices.size() < DISCOVERY_RECORDS_MAX) {
                devices.push_back(record);
                listed.insert(record->GetID());
            } else {
                ++m_dropped;
            }
        }
        remaining = Remaining(timeoutMs, start);
    }
}

}  // namespace Client
}  // namespace GenICam
