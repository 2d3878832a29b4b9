// Where the USB3 Vision producer's exports differ: its system module, every information command
// the system module knows, devices closed through their interface, and the upgrade's file write.
#include <cstdint>

#include "Exports/ProducerHooks.h"
#include "ProducerModules.h"
#include "U3VTL.h"

namespace GenICam {
namespace Client {
namespace ProducerHooks {

void StartLibrary() {}

CTL* NewSystem() { return new CU3VTL(); }

const uint32_t kLastLibraryInfo = UINT32_MAX;  // CTL::GetTLInfo refuses what it does not know

void GetLibraryInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    CTL::GetTLInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CloseDevice(CDevice& device) { device.GetParentIF()->CloseDevice(&device); }

// The last three arguments are accepted and not used by this producer.
void WriteUpgradeFile(CDevicePort& port, uint64_t address, const void* pBuffer, size_t* piSize,
                      uint64_t eraseBlockLength, uint64_t, int32_t, int32_t) {
    port.WriteUpgradeFile(address, pBuffer, piSize, eraseBlockLength);
}

}  // namespace ProducerHooks
}  // namespace Client
}  // namespace GenICam
