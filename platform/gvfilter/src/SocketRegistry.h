// The sockets that hold stream host ports, by bound address and port.
#pragma once

#include <cstdint>

namespace ZvGvFilter {

// A duplicate of the socket bound to address:port (or to the wildcard address and port), or -1.
int DuplicateStreamSocket(uint32_t address, uint16_t port);

}  // namespace ZvGvFilter
