/*
 * Decides from the header alone whether received bytes form one complete event packet.
 */
#include "EventPacket.h"

#include "U3VPacketFields.h"

namespace GenICam {
namespace Client {

bool IsValidEventPacket(const void* packet, size_t length) {
    using namespace U3V;
    if (packet == nullptr || length < U3V_HEADER_SIZE) return false;
    const auto* bytes = static_cast<const uint8_t*>(packet);
    // A length field of 20 demands exactly 32 bytes, so both truncated packets and trailing bytes
    // are refused.
    return LoadU32(bytes + OFFSET_PREFIX) == U3VE_PREFIX && LoadU16(bytes + OFFSET_ID) == EVENT_CMD &&
           length == static_cast<size_t>(LoadU16(bytes + OFFSET_SCD_LENGTH)) + U3V_HEADER_SIZE;
}

}  // namespace Client
}  // namespace GenICam
