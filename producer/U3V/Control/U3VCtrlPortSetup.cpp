/*
 * Builds the channel in two passes over the same endpoints and request id counter. A port on
 * default limits reads the camera's own values, these are bounded, and a second port built on them
 * goes to the caller. Single reads swallow their errors and yield a default, so a camera that
 * stays silent shows only when EndOpen throws between the passes.
 */
#include "U3VCtrlPortSetup.h"

#include <exception>
#include <limits>

#include "Errors/TLException.h"
#include "U3VCtrlPort.h"
#include "U3VLimits.h"
#include "U3VPacketFields.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace U3V {

namespace {

// The register is little-endian: bytes 00 04 00 00 read with width 4 give 1024. The width must not
// exceed the 8 bytes of the local buffer.
uint64_t ReadOrDefault(CU3VCtrlPort& port, uint64_t address, unsigned width, uint64_t fallback) {
    uint8_t bytes[8] = {};
    uint64_t length = width;
    try {
        port.ReadData(address, bytes, &length);
    } catch (const std::exception&) {
        // Time-outs land here too; the port keeps note of them until EndOpen.
        return fallback;
    }
    return LoadLE(bytes, width);
}

// An SBRM so high that its registers would wrap past the address space is not used.
uint64_t ReadSbrmAddress(CU3VCtrlPort& port) {
    const uint64_t sbrm = ReadOrDefault(port, U3VBootstrap::SBRM_ADDRESS, 8, U3VBootstrap::DEFAULT_SBRM_ADDRESS);
    // The last register starts at offset 0x18 and is 4 bytes long, so the highest base accepted is
    // 0xFFFFFFFFFFFFFFE3.
    const uint64_t highest = std::numeric_limits<uint64_t>::max() - U3VBootstrap::SBRM_MAX_ACK_TRANSFER_LENGTH - 4;
    return sbrm <= highest ? sbrm : U3VBootstrap::DEFAULT_SBRM_ADDRESS;
}

U3V_CTRL_LIMITS ReadDeviceLimits(CU3VCtrlPort& port, bool superSpeed) {
    const uint32_t fallback = DefaultTransferLength(superSpeed);
    const uint64_t sbrm = ReadSbrmAddress(port);
    const auto command = static_cast<uint32_t>(
        ReadOrDefault(port, sbrm + U3VBootstrap::SBRM_MAX_COMMAND_TRANSFER_LENGTH, 4, fallback));
    const auto ack =
        static_cast<uint32_t>(ReadOrDefault(port, sbrm + U3VBootstrap::SBRM_MAX_ACK_TRANSFER_LENGTH, 4, fallback));
    const auto response = static_cast<uint32_t>(
        ReadOrDefault(port, U3VBootstrap::MAX_RESPONSE_TIME, 4, DEFAULT_RESPONSE_TIME_MS));
    // On SuperSpeed, a reported command length of 20 is below 21 and becomes 1024, an acknowledge
    // length of 70000 becomes 65547, and a response time of 0 becomes 300.
    return {BoundedTransferLength(command, U3V_MIN_COMMAND_TRANSFER_LENGTH, superSpeed),
            BoundedTransferLength(ack, U3V_MIN_ACK_TRANSFER_LENGTH, superSpeed), BoundedResponseTime(response)};
}

}  // namespace

std::shared_ptr<CU3VCtrlPort> CreateU3VCtrlPort(const std::shared_ptr<USB::CControlEndpoint>& control,
                                                const std::shared_ptr<USB::CBulkEndpoint>& bulkIn,
                                                const std::shared_ptr<USB::CBulkEndpoint>& bulkOut, bool superSpeed,
                                                bool bootstrap, const std::shared_ptr<CRequestID>& requestId,
                                                U3V_CTRL_LIMITS& limits) {
    const uint32_t fallback = DefaultTransferLength(superSpeed);
    limits = {fallback, fallback, DEFAULT_RESPONSE_TIME_MS};
    auto port = std::make_shared<CU3VCtrlPort>(control, bulkIn, bulkOut, limits.MaxResponseTimeMs,
                                               limits.MaxCommandTransferLength, limits.MaxAckTransferLength,
                                               requestId);
    if (!bootstrap) return port;
    port->BeginOpen();
    limits = ReadDeviceLimits(*port, superSpeed);
    // Must come before the second port is built: it throws if the camera left a read unanswered,
    // where the defaults would otherwise pass for reported values.
    port->EndOpen();
    auto built = std::make_shared<CU3VCtrlPort>(control, bulkIn, bulkOut, limits.MaxResponseTimeMs,
                                                limits.MaxCommandTransferLength, limits.MaxAckTransferLength, requestId);
    built->BeginOpen();
    return built;
}

}  // namespace U3V
}  // namespace GenICam
