// One discovery pass on one adapter: a limited broadcast, then the answers of 500 ms.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "DeviceInfo.h"
#include "GVCPDiscoveryPort.h"

namespace GenICam {
namespace Client {

class CDeviceDiscovery {
public:
    explicit CDeviceDiscovery(uint32_t adapterAddress);
    virtual ~CDeviceDiscovery() = default;
    virtual void SendDiscovery();
    // Collects acknowledges in 10 ms slices until the time-out; one record per ID.
    virtual void ReceiveAcks(std::vector<std::shared_ptr<CDeviceInfo>>& list, unsigned timeoutMs);

private:
    CGVCPDiscoveryPort m_port;
};

}  // namespace Client
}  // namespace GenICam
