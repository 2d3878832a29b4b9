/*
 * Aims a discovery pass at the limited broadcast address and leaves collecting answers and
 * stopping to the base class.
 */
#include "AllDeviceDiscovery.h"

#include "GvcpProtocol.h"

namespace GenICam {
namespace Client {

CAllDeviceDiscovery::CAllDeviceDiscovery(uint32_t adapterAddress) : CDeviceDiscovery(adapterAddress) {}

void CAllDeviceDiscovery::SendDiscovery(uint32_t /*subnetMask*/) { __SendTo(GVCP_LIMITED_BROADCAST); }

}  // namespace Client
}  // namespace GenICam
