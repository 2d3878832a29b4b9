// A discovery pass to the limited broadcast address, whatever the adapter's subnet.
#pragma once

#include "DeviceDiscovery.h"

namespace GenICam {
namespace Client {

class CAllDeviceDiscovery : public CDeviceDiscovery {
public:
    explicit CAllDeviceDiscovery(uint32_t adapterAddress);

    // The mask plays no part.
    void SendDiscovery(uint32_t subnetMask) override;
};

}  // namespace Client
}  // namespace GenICam
