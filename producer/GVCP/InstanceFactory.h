// The one place that makes and destroys the GigE channel objects. The creator keeps the only
// pointer and gives it back to the matching destroy, which ignores null.
#pragma once

#include <cstdint>

namespace GenICam {
namespace Client {

class CUdpComm;
class CGVCPCtrlPort;
class CGVCPDiscoveryPort;
class CGVCPEventPort;
class CDeviceDiscovery;
class IEventDataSink;
class INICAdapter;

class CInstanceFactory {
public:
    static INICAdapter* CreateNICAdapter();
    static void DestroyNICAdapter(INICAdapter* adapter);

    // Not yet opened.
    static CUdpComm* CreateUdpComm();
    static void DestroyUdpComm(CUdpComm* socket);

    static CGVCPDiscoveryPort* CreateDiscoveryPort(uint32_t hostAddress, bool broadcast);
    static void DestroyDiscoveryPort(CGVCPDiscoveryPort* port);

    // Mode 0: limited broadcast (CAllDeviceDiscovery); any other: subnet-directed (CDeviceDiscovery).
    static CDeviceDiscovery* CreateDeviceDiscovery(uint32_t mode, uint32_t hostAddress);
    static void DestroyDeviceDiscovery(CDeviceDiscovery* discovery);

    static CGVCPCtrlPort* CreateCtrlPort(uint32_t hostAddress, uint32_t deviceAddress);
    static void DestroyCtrlPort(CGVCPCtrlPort* port);

    // Messages are taken from the device's address only.
    static CGVCPEventPort* CreateEventPort(uint32_t hostAddress, uint32_t deviceAddress, IEventDataSink* sink);
    static void DestroyEventPort(CGVCPEventPort* port);
};

}  // namespace Client
}  // namespace GenICam
