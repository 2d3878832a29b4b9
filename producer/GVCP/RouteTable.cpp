#include "RouteTable.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cstdio>
#include <fstream>

namespace GenICam {
namespace Client {

std::vector<uint32_t> DefaultGateways(const std::string& interfaceName) {
    std::vector<uint32_t> gateways;
    // /proc/net follows the process's main thread, not the calling thread's namespace.
    std::ifstream table("/proc/thread-self/net/route");
    if (!table) table.open("/proc/net/route");
    std::string line;
    std::getline(table, line);  // column titles
    while (std::getline(table, line)) {
        char name[IFNAMSIZ + 1] = {};
        unsigned destination = 0;
        unsigned gateway = 0;
        unsigned flags = 0;
        if (std::sscanf(line.c_str(), "%16s %x %x %x", name, &destination, &gateway, &flags) != 4) continue;
        // Fields are the kernel's in-memory (network-order) words printed in hex; 0x2 is RTF_GATEWAY.
        if (interfaceName == name && destination == 0 && (flags & 0x2) != 0) gateways.push_back(ntohl(gateway));
    }
    return gateways;
}

}  // namespace Client
}  // namespace GenICam
