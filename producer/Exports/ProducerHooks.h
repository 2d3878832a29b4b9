// The few steps in which the producers' exported functions differ. The shared exports call them;
// each producer defines them once, beside a header "ProducerModules.h" on its include path that
// brings in its module classes (CTL, CInterface, CDevice, CDevicePort, CDataStream, CBufferInfo).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

class CTL;
class CDevice;
class CDevicePort;

namespace ProducerHooks {

// GCInitLib's start-up work, after its checks and before the library counts as initialised.
void StartLibrary();

// TLOpen's new system module.
CTL* NewSystem();

// GCGetInfo commands above this one are refused as not implemented before GetLibraryInfo runs.
extern const uint32_t kLastLibraryInfo;
void GetLibraryInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

// DevClose's end of a device module, once no other call holds it.
void CloseDevice(CDevice& device);

// Producers with the firmware-upgrade functions: the file write, with the arguments they use.
void WriteUpgradeFile(CDevicePort& port, uint64_t address, const void* pBuffer, size_t* piSize,
                      uint64_t eraseBlockLength, uint64_t headLength, int32_t whole, int32_t alternate);

}  // namespace ProducerHooks
}  // namespace Client
}  // namespace GenICam
