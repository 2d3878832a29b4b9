// One discovery pass on one adapter: send, collect answers for a time-out, keep one record per
// device. A pass can be stopped from another thread; it ends at its next quiet 10 ms slice.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "DiscoveryRecord.h"

namespace GenICam {
namespace Client {

class CGVCPDiscoveryPort;

using DISCOVERY_RECORD_LIST = std::list<std::shared_ptr<CDiscoveryRecord>>;

// Records one pass keeps at most: a host that answers with thousands must not stall enumeration.
constexpr size_t DISCOVERY_RECORDS_MAX = 1024;

class CDeviceDiscovery {
public:
    explicit CDeviceDiscovery(uint32_t adapterAddress);
    virtual ~CDeviceDiscovery();
    CDeviceDiscovery(const CDeviceDiscovery&) = delete;
    CDeviceDiscovery& operator=(const CDeviceDiscovery&) = delete;

    // To the adapter's subnet-directed broadcast address (address OR inverted mask).
    virtual void SendDiscovery(uint32_t subnetMask);
    // Appends a record for each device not yet in the list (the first answer wins), while the list
    // holds fewer than DISCOVERY_RECORDS_MAX.
    virtual void ReceiveAcks(DISCOVERY_RECORD_LIST& devices, uint64_t timeoutMs);
    void Stop();
    // Devices of this object's passes left out because the list was full.
    size_t GetDroppedCount() const { return m_dropped; }

protected:
    // The record kept for one accepted acknowledge; a producer makes its richer record here.
    virtual std::shared_ptr<CDiscoveryRecord> _DoMakeRecord(const uint8_t* acknowledge);
    void __SendTo(uint32_t destination);

    CGVCPDiscoveryPort* m_port;
    std::atomic<bool> m_stop;
    std::recursive_mutex m_mutex;
    uint32_t m_adapterAddress;
    size_t m_dropped = 0;

private:
};

}  // namespace Client
}  // namespace GenICam
