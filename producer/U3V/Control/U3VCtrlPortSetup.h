// How a device port builds its control channel: first on defaults, then, for a device whose
// bootstrap registers are ready, on the transfer lengths and response time it reports.
#pragma once

#include <cstdint>
#include <memory>

namespace GenICam {
namespace USB {
class CControlEndpoint;
class CBulkEndpoint;
}  // namespace USB

namespace U3V {

class CU3VCtrlPort;
class CRequestID;

// What the channel was built with (bounded), for whoever sizes its own transfers by it.
struct U3V_CTRL_LIMITS {
    uint32_t MaxCommandTransferLength;
    uint32_t MaxAckTransferLength;
    uint32_t MaxResponseTimeMs;
};

namespace U3VBootstrap {
constexpr uint64_t MAX_RESPONSE_TIME = 0x1CC;
constexpr uint64_t SBRM_ADDRESS = 0x1D8;
constexpr uint64_t DEFAULT_SBRM_ADDRESS = 0x10000;
constexpr uint64_t SBRM_MAX_COMMAND_TRANSFER_LENGTH = 0x14;
constexpr uint64_t SBRM_MAX_ACK_TRANSFER_LENGTH = 0x18;
}  // namespace U3VBootstrap

// Each bootstrap read that fails, or reports a value the channel cannot use, takes its default;
// a read the camera leaves unanswered fails the set-up with a time-out. Failures of the first
// channel's construction pass through. A channel built on the camera's values is still in the
// open's bounds (CU3VCtrlPort::BeginOpen): the caller ends them once its own reads are done.
std::shared_ptr<CU3VCtrlPort> CreateU3VCtrlPort(const std::shared_ptr<USB::CControlEndpoint>& control,
                                                const std::shared_ptr<USB::CBulkEndpoint>& bulkIn,
                                                const std::shared_ptr<USB::CBulkEndpoint>& bulkOut, bool superSpeed,
                                                bool bootstrap, const std::shared_ptr<CRequestID>& requestId,
                                                U3V_CTRL_LIMITS& limits);

}  // namespace U3V
}  // namespace GenICam
