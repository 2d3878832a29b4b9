// The firmware-upgrade functions on a camera's port, for the producers that export them.
#include "Exports/ProducerHooks.h"
#include "Frame/ExportFrame.h"
#include "ProducerModules.h"
#include "gentl/GenTL.h"

using namespace GenICam::Client;

extern "C" {
// C linkage is fixed by this first declaration, as for the shared exports.
ZV_GENTL_UPGRADE_FUNCTIONS(ZV_GENTL_DECLARE_FUNCTION)
}

// Needs the handle of a CDevicePort, where GCWritePort accepts any module's: ModuleCall checks the
// class before the body runs.
GC_API DPEnterUpgradeMode(PORT_HANDLE hPort, uint64_t intervalMs, uint32_t attempts) {
    return Frame::ModuleCall<CDevicePort>(__func__, hPort,
                                          [&](CDevicePort& port) { port.EnterUpgradeMode(intervalMs, attempts); });
}

GC_API DPWriteUpgradeFile(PORT_HANDLE hPort, uint64_t address, const void* pBuffer, size_t* piSize,
                          uint64_t eraseBlockLength, uint64_t headLength, int32_t whole, int32_t alternate) {
    return Frame::ModuleCall<CDevicePort>(__func__, hPort, [&](CDevicePort& port) {
        // Goes through the hook and not straight to the port, because each producer uses only some
        // of these arguments. The port stays held until the write returns, so a close waits for
        // it.
        ProducerHooks::WriteUpgradeFile(port, address, pBuffer, piSize, eraseBlockLength, headLength, whole,
                                        alternate);
    });
}

GC_API DPLeaveUpgradeMode(PORT_HANDLE hPort) {
    return Frame::ModuleCall<CDevicePort>(__func__, hPort, [](CDevicePort& port) { port.LeaveUpgradeMode(); });
}
