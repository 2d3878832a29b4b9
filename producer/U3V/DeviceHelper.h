// The endpoint roles of a USB3 Vision camera, and halt-then-reset of an endpoint.
#pragma once

#include <memory>

namespace GenICam {
namespace USB {
class CUSBAPI;
class CControlEndpoint;
class CBulkEndpoint;
class CEndpoint;
}  // namespace USB

namespace Client {

class CDeviceHelper {
public:
    static void GetU3VControlEndPoint(const std::shared_ptr<USB::CUSBAPI>& device,
                                      std::shared_ptr<USB::CControlEndpoint>& control,
                                      std::shared_ptr<USB::CBulkEndpoint>& bulkIn,
                                      std::shared_ptr<USB::CBulkEndpoint>& bulkOut);
    static void GetU3VEventBulkInPoint(const std::shared_ptr<USB::CUSBAPI>& device,
                                       std::shared_ptr<USB::CBulkEndpoint>& bulkIn);
    static void GetU3VStreamBulkInPoint(const std::shared_ptr<USB::CUSBAPI>& device,
                                        std::shared_ptr<USB::CBulkEndpoint>& bulkIn);
    static void ResynControlEndPoint(const std::shared_ptr<USB::CControlEndpoint>& control,
                                     const std::shared_ptr<USB::CBulkEndpoint>& bulkIn,
                                     const std::shared_ptr<USB::CBulkEndpoint>& bulkOut);
    // One endpoint of the control pair each, for a caller that needs its own order.
    static void ResynControlBulkInPoint(const std::shared_ptr<USB::CControlEndpoint>& control,
                                        const std::shared_ptr<USB::CBulkEndpoint>& bulkIn);
    static void ResynControlBulkOutPoint(const std::shared_ptr<USB::CControlEndpoint>& control,
                                         const std::shared_ptr<USB::CBulkEndpoint>& bulkOut);
    static void ResynEventBulkInPoint(const std::shared_ptr<USB::CControlEndpoint>& control,
                                      const std::shared_ptr<USB::CBulkEndpoint>& bulkIn);
    static void ResynStreamBulkInPoint(const std::shared_ptr<USB::CControlEndpoint>& control,
                                       const std::shared_ptr<USB::CBulkEndpoint>& bulkIn);

private:
    // Halts the endpoint through endpoint 0, then resets its pipe; neither step may fail the caller.
    static void __HaltAndReset(USB::CControlEndpoint& control, USB::CEndpoint& endpoint, const char* haltFailure);
};

}  // namespace Client
}  // namespace GenICam
