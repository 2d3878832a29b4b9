/*
 * Pairs a new with a delete for each channel object, so that callers need only forward
 * declarations. The full class definitions are included here because deleting an incomplete type
 * would not run its destructor properly. If a constructor throws, new frees the memory and the
 * caller gets no pointer to destroy.
 */
#include "InstanceFactory.h"

#include "AllDeviceDiscovery.h"
#include "DeviceDiscovery.h"
#include "GVCPCtrlPort.h"
#include "GVCPDiscoveryPort.h"
#include "GVCPEventPort.h"
#include "UdpComm.h"
#include "WinNICAdapter.h"

namespace GenICam {
namespace Client {

INICAdapter* CInstanceFactory::CreateNICAdapter() { return new CWinNICAdapter(); }
void CInstanceFactory::DestroyNICAdapter(INICAdapter* adapter) { delete adapter; }

CUdpComm* CInstanceFactory::CreateUdpComm() { return new CUdpComm(); }
void CInstanceFactory::DestroyUdpComm(CUdpComm* socket) { delete socket; }

CGVCPDiscoveryPort* CInstanceFactory::CreateDiscoveryPort(uint32_t hostAddress, bool broadcast) {
    return new CGVCPDiscoveryPort(hostAddress, broadcast);
}
void CInstanceFactory::DestroyDiscoveryPort(CGVCPDiscoveryPort* port) { delete port; }

CDeviceDiscovery* CInstanceFactory::CreateDeviceDiscovery(uint32_t mode, uint32_t hostAddress) {
    if (mode == 0) return new CAllDeviceDiscovery(hostAddress);
    return new CDeviceDiscovery(hostAddress);
}
// Also takes the mode 0 object through its base pointer, which relies on a virtual destructor.
void CInstanceFactory::DestroyDeviceDiscovery(CDeviceDiscovery* discovery) { delete discovery; }

CGVCPCtrlPort* CInstanceFactory::CreateCtrlPort(uint32_t hostAddress, uint32_t deviceAddress) {
    return new CGVCPCtrlPort(hostAddress, deviceAddress);
}
void CInstanceFactory::DestroyCtrlPort(CGVCPCtrlPort* port) { delete port; }

CGVCPEventPort* CInstanceFactory::CreateEventPort(uint32_t hostAddress, uint32_t deviceAddress,
                                                  IEventDataSink* sink) {
    // The port does not listen until Start is called. It keeps the sink's pointer without owning
    // it, so the sink must outlive the listening.
    return new CGVCPEventPort(hostAddress, deviceAddress, sink);
}
void CInstanceFactory::DestroyEventPort(CGVCPEventPort* port) { delete port; }

}  // namespace Client
}  // namespace GenICam
