// What the device module learns of a camera while it opens it: its endpoints and bootstrap values.
#pragma once

#include <cstdint>
#include <memory>

namespace GenICam {
namespace USB {
class CUSBAPI;
class CControlEndpoint;
class CBulkEndpoint;
}  // namespace USB

namespace Client {

struct U3V_ENDPOINTS {
    std::shared_ptr<USB::CUSBAPI> device;
    std::shared_ptr<USB::CControlEndpoint> control;
    std::shared_ptr<USB::CBulkEndpoint> controlIn;
    std::shared_ptr<USB::CBulkEndpoint> controlOut;
    std::shared_ptr<USB::CBulkEndpoint> eventIn;   // empty for a device that is not initialised
    std::shared_ptr<USB::CBulkEndpoint> streamIn;  // likewise
};

struct U3V_BOOTSTRAP_INFO {
    uint64_t sbrmAddress = 0;
    uint64_t u3vcpCapability = 0;
    uint32_t numStreamChannels = 0;
    uint64_t eirmAddress = 0;
    uint32_t maxEventTransferLength = 0;
};

}  // namespace Client
}  // namespace GenICam
