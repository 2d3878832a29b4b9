#include "IPCalc.h"

#include "GvcpWire.h"

namespace GenICam {
namespace Client {

std::string Cipcalc::IPToString(uint32_t address) const { return AddressText(address); }

void Cipcalc::SplitIP(uint32_t address, int32_t octets[4]) const {
    for (int i = 0; i < 4; ++i) octets[i] = int32_t((address >> (24 - 8 * i)) & 0xFF);
}

bool Cipcalc::IsContiguousMask(uint32_t mask) {
    const uint32_t hostBits = ~mask;
    return (hostBits & (hostBits + 1)) == 0;
}

bool Cipcalc::IsValidMaskText(const char* text) const {
    return IsValidSubnetMask(text) && IsContiguousMask(IpToUInt(text));
}

bool Cipcalc::IsValidIPMaskPair(uint32_t address, uint32_t mask) const {
    if (address < 0x01000000u || address > 0xFF000000u || !IsContiguousMask(mask)) return false;
    const uint32_t network = address & mask;
    // The broadcast address: the network plus 2^(32 - ones) - 1, taken in 64 bits for mask 0.
    const uint64_t broadcast = uint64_t(network) + (uint64_t(~mask) + 1) - 1;
    return address != network && uint64_t(address) != broadcast;
}

}  // namespace Client
}  // namespace GenICam
