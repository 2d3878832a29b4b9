// The machine's wired Ethernet adapters (loopback excluded), in the system's order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GenICam {
namespace Client {

struct NIC_ADAPTER_RECORD {
    std::string Name;  // the interface name, also its description
    std::string Description;
    uint8_t Mac[6] = {};
    std::string MacText;  // "%02X-%02X-%02X-%02X-%02X-%02X"
    std::vector<uint32_t> IPs;  // an adapter without IPv4 has the one entry 0.0.0.0
    std::vector<uint32_t> Masks;
    std::vector<uint32_t> Gateways;  // the default route's gateway through it, else 0.0.0.0
    std::vector<std::string> IPTexts, MaskTexts, GatewayTexts;
};

class CWinNICAdapter {
public:
    // Raises -1001 "Get Adapter Info Failed, Error %ld" when the system list cannot be read.
    void GetInterfaceList(std::vector<NIC_ADAPTER_RECORD>& list);
};

}  // namespace Client
}  // namespace GenICam
