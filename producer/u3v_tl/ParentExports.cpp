// The parent queries, exported by the USB3 Vision producer alone; the other functions are the
// shared exports.
#include "Frame/ExportFrame.h"
#include "ProducerModules.h"
#include "gentl/GenTL.h"

using namespace GenICam::Client;

extern "C" {
// The definitions below stand outside this block and keep the C linkage declared here, so a
// changed signature has to change in both places.
GC_API IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem);
GC_API DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface);
GC_API DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice);
}

GC_API IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem) {
    // Taken before the lambda, because __func__ inside it would give operator() and not the
    // export's name.
    const char* const name = __func__;
    return Frame::ModuleCall<CInterface>(name, hIface, [&](CInterface& iface) {
        // Fail has to leave the lambda here, since the next statement writes through phSystem.
        if (phSystem == nullptr) Frame::Fail(name, __LINE__, GC_ERR_INVALID_PARAMETER, "Invilid Parameter");
        *phSystem = iface.GetParentTL()->ToHandle();
    });
}

GC_API DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface) {
    const char* const name = __func__;
    return Frame::ModuleCall<CDevice>(name, hDevice, [&](CDevice& device) {
        // The null test comes before the parent is looked up, so a refused call writes nothing.
        if (phIface == nullptr) Frame::Fail(name, __LINE__, GC_ERR_INVALID_PARAMETER, "Invilid Parameter");
        *phIface = device.GetParentIF()->ToHandle();
    });
}

GC_API DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice) {
    const char* const name = __func__;
    return Frame::ModuleCall<CDataStream>(name, hDataStream, [&](CDataStream& stream) {
        if (phDevice == nullptr) Frame::Fail(name, __LINE__, GC_ERR_INVALID_PARAMETER, "Invilid Parameter");
        *phDevice = stream.GetParentDevice()->ToHandle();
    });
}
