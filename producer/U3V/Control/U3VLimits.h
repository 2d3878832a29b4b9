// Bounds on what a device reports about itself, applied before the values size buffers or waits.
#pragma once

#include <cstdint>

namespace GenICam {
namespace U3V {

// The 16-bit length fields cap one packet at its 12-byte header plus 65535 bytes.
constexpr uint32_t U3V_MAX_TRANSFER_LENGTH = 12 + 0xFFFF;
constexpr uint32_t U3V_MIN_COMMAND_TRANSFER_LENGTH = 21;
constexpr uint32_t U3V_MIN_ACK_TRANSFER_LENGTH = 16;
constexpr uint32_t U3V_MIN_EVENT_TRANSFER_LENGTH = 12;

constexpr uint32_t DEFAULT_RESPONSE_TIME_MS = 300;
// A device may not make one wait longer than a minute (the waits are twice this).
constexpr uint32_t MAX_RESPONSE_TIME_MS = 30000;

// The default transfer length when the device's own cannot be used.
constexpr uint32_t DefaultTransferLength(bool superSpeed) { return superSpeed ? 1024 : 512; }

constexpr uint32_t CappedTransferLength(uint32_t length) {
    return length < U3V_MAX_TRANSFER_LENGTH ? length : U3V_MAX_TRANSFER_LENGTH;
}

// 0 would make every wait fail at once; huge values would make 2t wrap.
constexpr uint32_t BoundedResponseTime(uint32_t milliseconds) {
    if (milliseconds == 0) return DEFAULT_RESPONSE_TIME_MS;
    return milliseconds < MAX_RESPONSE_TIME_MS ? milliseconds : MAX_RESPONSE_TIME_MS;
}

// A reported length too small for its packets takes the default; a giant one the cap.
constexpr uint32_t BoundedTransferLength(uint32_t reported, uint32_t minimum, bool superSpeed) {
    return reported < minimum ? DefaultTransferLength(superSpeed) : CappedTransferLength(reported);
}

constexpr uint32_t BoundedEventTransferLength(uint32_t reported, bool superSpeed) {
    return BoundedTransferLength(reported, U3V_MIN_EVENT_TRANSFER_LENGTH, superSpeed);
}

}  // namespace U3V
}  // namespace GenICam
