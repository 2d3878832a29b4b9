// The receive buffer an ordinary user's program gets on a system of a given net.core.rmem_max,
// for a UDP socket this process holds: the kernel caps an unprivileged SO_RCVBUF at rmem_max,
// which a network namespace cannot lower (read-only there), so tests set it on the socket itself.
#pragma once

#include <cstdint>

namespace ZvTest {

// Sets SO_RCVBUF of this process's UDP socket bound to the port to `rmemMax` bytes (the kernel
// doubles it, as for a request capped at that ceiling). False when no such socket is open.
bool CapReceiveBuffer(uint16_t port, int rmemMax);

}  // namespace ZvTest
