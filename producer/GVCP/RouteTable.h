// The kernel's IPv4 routing table as both adapter lists (the producer's and the IP tool's) read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GenICam {
namespace Client {

// The gateways of the default routes through the interface, in the table's order, host byte
// order. The calling thread's own network namespace.
std::vector<uint32_t> DefaultGateways(const std::string& interfaceName);

}  // namespace Client
}  // namespace GenICam
