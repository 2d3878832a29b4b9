/*
 * Finds a camera's bulk endpoints by role and brings an endpoint back in step by a halt followed
 * by a pipe reset. The three lookups take the same path: check the device, fetch the interface for
 * the role, take its first bulk endpoint, and report a missing piece as GC_ERR_ERROR with a common
 * opening text. The single-endpoint resynchronisations check their pointers and pass on to one
 * shared step, differing only in the failure text. No state is kept between calls.
 */
#include "DeviceHelper.h"

#include "BulkEndpoint.h"
#include "ControlEndpoint.h"
#include "Errors/TLException.h"
#include "InterfaceDescriptor.h"
#include "USBAPI.h"
#include "gentl/GenTL.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {
constexpr const char* NOT_U3V = "The device is not a USB3 vision device";
}

// The outputs are assigned as they are found, so after an exception some may already be set; a
// caller should use them only when the call returns normally.
void CDeviceHelper::GetU3VControlEndPoint(const std::shared_ptr<USB::CUSBAPI>& device,
                                          std::shared_ptr<USB::CControlEndpoint>& control,
                                          std::shared_ptr<USB::CBulkEndpoint>& bulkIn,
                                          std::shared_ptr<USB::CBulkEndpoint>& bulkOut) {
    if (!device) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    control = device->GetControlEndpoint();
    if (!control) THROW_TL_EXCEPTION(GC_ERR_ERROR, "%s(device control endpoint does not exist)", NOT_U3V);
    std::shared_ptr<USB::CInterfaceDescriptor> controlInterface;
    // Only the interface lookup is translated: its own error code and text are replaced by the
    // common message. Exceptions from the endpoint lookups below pass through unchanged.
    try {
        controlInterface = device->GetControlInterface();
    } catch (const CTLException&) {
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "%s(device control interface does not exist)", NOT_U3V);
    }
    bulkIn = controlInterface->GetBulkInEndpointByIndex(0);
    bulkOut = controlInterface->GetBulkOutEndpointByIndex(0);
    // Control traffic needs both directions, commands out and acknowledges in, so one endpoint
    // without the other is an error.
    if (!bulkIn || !bulkOut)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "%s(device control in or out bulk endpoint does not exist)", NOT_U3V);
}

// Events only flow from the camera, so a single in endpoint is looked up and no control endpoint
// is required here.
void CDeviceHelper::GetU3VEventBulkInPoint(const std::shared_ptr<USB::CUSBAPI>& device,
                                           std::shared_ptr<USB::CBulkEndpoint>& bulkIn) {
    if (!device) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    std::shared_ptr<USB::CInterfaceDescriptor> eventInterface;
    try {
        eventInterface = device->GetEventInterface();
    } catch (const CTLException&) {
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "%s(device event interface does not exist)", NOT_U3V);
    }
    bulkIn = eventInterface->GetBulkInEndpointByIndex(0);
    if (!bulkIn) THROW_TL_EXCEPTION(GC_ERR_ERROR, "%s(device event in bulk endpoint does not exist)", NOT_U3V);
}

// Same steps as the event lookup, on the stream interface. bulkIn is written only after the
// interface was found, but may be left empty when the last check throws.
void CDeviceHelper::GetU3VStreamBulkInPoint(const std::shared_ptr<USB::CUSBAPI>& device,
                                            std::shared_ptr<USB::CBulkEndpoint>& bulkIn) {
    if (!device) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    std::shared_ptr<USB::CInterfaceDescriptor> streamInterface;
    try {
        streamInterface = device->GetStreamInterface();
    } catch (const CTLException&) {
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "%s(device stream interface does not exist)", NOT_U3V);
    }
    bulkIn = streamInterface->GetBulkInEndpointByIndex(0);
    if (!bulkIn) THROW_TL_EXCEPTION(GC_ERR_ERROR, "%s(device stream in bulk endpoint does not exist)", NOT_U3V);
}

// A camera that left the bus cannot be brought back in step: nothing is tried.
void CDeviceHelper::__HaltAndReset(USB::CControlEndpoint& control, USB::CEndpoint& endpoint, const char* haltFailure) {
    // Asked anew for each endpoint. When the first halt finds the camera unplugged, that endpoint
    // still gets its reset, and the second endpoint is then left alone.
    if (endpoint.IsDeviceGone()) return;
    try {
        // The halt is a request sent through the control endpoint; the bulk endpoint only supplies
        // its address.
        control.SetFeatureHalt(endpoint.GetEndpointAddress());
    } catch (const CTLException& error) {
        // A refused halt is reported as debug output and goes no further, because the reset below
        // has to run either way. haltFailure is used as a format string and must hold exactly one
        // %s, for the error text.
        ZvOS::OutputDebugStringA(FormatString(haltFailure, error.what()).c_str());
    }
    // The returned result is dropped, so a reset that reports false does not stop a caller from
    // going on to its next endpoint.
    endpoint.ResetPipe();
}

void CDeviceHelper::ResynControlEndPoint(const std::shared_ptr<USB::CControlEndpoint>& control,
                                         const std::shared_ptr<USB::CBulkEndpoint>& bulkIn,
                                         const std::shared_ptr<USB::CBulkEndpoint>& bulkOut) {
    // Both checked first: an empty out endpoint must not leave the in endpoint half done.
    if (!control || !bulkIn || !bulkOut) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    // In before out: with the usual addresses the calls are halt 0x81, reset 0x81, halt 0x01,
    // reset 0x01. ResynchronizationTest checks this order.
    ResynControlBulkInPoint(control, bulkIn);
    ResynControlBulkOutPoint(control, bulkOut);
}

// Checks its own arguments because it is also called directly, not only through
// ResynControlEndPoint.
void CDeviceHelper::ResynControlBulkInPoint(const std::shared_ptr<USB::CControlEndpoint>& control,
                                            const std::shared_ptr<USB::CBulkEndpoint>& bulkIn) {
    if (!control || !bulkIn) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    __HaltAndReset(*control, *bulkIn, "Failed to set control in endpoint to halted status: %s");
}

// Counterpart for the out endpoint. It does not touch the in endpoint, so a caller can run the two
// in either order.
void CDeviceHelper::ResynControlBulkOutPoint(const std::shared_ptr<USB::CControlEndpoint>& control,
                                             const std::shared_ptr<USB::CBulkEndpoint>& bulkOut) {
    if (!control || !bulkOut) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    __HaltAndReset(*control, *bulkOut, "Failed to set control out endpoint to halted status: %s");
}

// The control endpoint is needed although the event endpoint is the target, since the halt travels
// through it. The control pair's own pipes are not reset.
void CDeviceHelper::ResynEventBulkInPoint(const std::shared_ptr<USB::CControlEndpoint>& control,
                                          const std::shared_ptr<USB::CBulkEndpoint>& bulkIn) {
    if (!control || !bulkIn) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    __HaltAndReset(*control, *bulkIn, "Failed to set event in endpoint to halted status: %s");
}

// Acts on the pipe only; nothing here stops or restarts transfers that use the stream endpoint.
void CDeviceHelper::ResynStreamBulkInPoint(const std::shared_ptr<USB::CControlEndpoint>& control,
                                           const std::shared_ptr<USB::CBulkEndpoint>& bulkIn) {
    if (!control || !bulkIn) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    __HaltAndReset(*control, *bulkIn, "Failed to set stream in endpoint to halted status: %s");
}

}  // namespace Client
}  // namespace GenICam
