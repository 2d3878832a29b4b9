/*
 * Adds conversions between number and text, and the mask test, to the C API's address rules.
 */
#include "IPCalc.h"

#include "GvcpWire.h"

namespace GenICam {
namespace Client {

std::string Cipcalc::IPToString(uint32_t address) const { return AddressText(address); }

void Cipcalc::SplitIP(uint32_t address, int32_t octets[4]) const {
    // For 0xC0A8010A the shifts 24, 16, 8 and 0 give 192, 168, 1 and 10.
    for (int i = 0; i < 4; ++i) octets[i] = int32_t((address >> (24 - 8 * i)) & 0xFF);
}

bool Cipcalc::IsValidMaskText(const char* text) const {
    return IsValidSubnetMask(text) && IsContiguousMask(IpToUInt(text));
}

}  // namespace Client
}  // namespace GenICam
