// UDP sockets of the simulated camera, always bound to one of its own addresses.
#pragma once

#include <cstdint>

namespace ZvSim {

// Bound to the address (host order) and port (0: a free one); throws std::runtime_error.
int OpenBoundUdp(uint32_t address, uint16_t port);

}  // namespace ZvSim
