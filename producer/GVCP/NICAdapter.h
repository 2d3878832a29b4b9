// The host's network adapters as records: addresses, masks and gateways as host-order numbers and
// as texts, the MAC and the description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GenICam {
namespace Client {

struct NICAdapterRecord {
    std::vector<uint32_t> ipAddresses;
    std::vector<uint32_t> gateways;
    std::vector<uint32_t> subnetMasks;
    uint8_t mac[6] = {};
    std::vector<std::string> ipTexts;
    std::vector<std::string> subnetMaskTexts;
    std::vector<std::string> gatewayTexts;
    std::string macText;
    std::string description;
    std::string reserved;
};

class INICAdapter {
public:
    virtual ~INICAdapter() = default;
    // Appends one record per adapter; the list stays as it was on failure.
    virtual void GetInterfaceList(std::vector<NICAdapterRecord>& adapters) = 0;
};

}  // namespace Client
}  // namespace GenICam
