/*
 * Converts IPv4 addresses between host-order numbers, dotted text and single octets, and compares
 * subnets, keeping no state.
 */
#include "IPCalc.h"

#include <cstring>
#include <string>

#include "GvcpProtocol.h"

namespace GenICam {
namespace Client {

void Cipcalc::IPToString(uint32_t address, char* text) const {
    const std::string dotted = AddressText(address);
    std::memcpy(text, dotted.c_str(), dotted.size() + 1);
}

uint32_t Cipcalc::StringToIP(const char* text) const {
    if (text == nullptr) return 0;
    uint32_t result = 0;
    int shift = 32;
    const char* cursor = text;
    for (;;) {
        // Each field lowers the shift by 8, so four fields use it up. "10.0.1" adds 10 << 24 and 1
        // << 8, giving 0x0A000100.
        if (shift == 0) return 0;  // a fifth field
        uint32_t field = 0;
        int digits = 0;
        for (; *cursor >= '0' && *cursor <= '9'; ++cursor, ++digits) field = field * 10 + (*cursor - '0');
        // A trailing dot leaves a field without digits and fails here. The digit limit also
        // rejects runs long enough to wrap the field value.
        if (digits == 0 || digits > 3 || field > 255) return 0;
        shift -= 8;
        result += field << shift;
        if (*cursor == '\0') return result;
        if (*cursor != '.') return 0;
        ++cursor;
    }
}

void Cipcalc::SplitIP(uint32_t address, int32_t octets[4]) const {
    for (int i = 0; i < 4; ++i) octets[i] = static_cast<int32_t>((address >> (24 - 8 * i)) & 0xFF);
}

bool Cipcalc::IsSameSubnet(uint32_t first, uint32_t second, uint32_t mask) const {
    return (first & mask) == (second & mask);
}

}  // namespace Client
}  // namespace GenICam
