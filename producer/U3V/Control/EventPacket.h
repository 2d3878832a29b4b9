// The test every USB3 Vision event packet passes before it is handed on.
#pragma once

#include <cstddef>

namespace GenICam {
namespace Client {

// Prefix U3VE, command EVENT_CMD, and exactly as long as its length field plus 12; reads
// nothing beyond length.
bool IsValidEventPacket(const void* packet, size_t length);

}  // namespace Client
}  // namespace GenICam
