// Small IPv4 calculator: addresses as host-order numbers and dotted texts.
#pragma once

#include <cstdint>

namespace GenICam {
namespace Client {

class Cipcalc {
public:
    virtual ~Cipcalc() = default;

    // "%d.%d.%d.%d", most significant byte first; the text needs 16 characters.
    void IPToString(uint32_t address, char* text) const;
    // Dotted decimal of one to four fields, each 1 to 3 digits of at most 255; missing trailing
    // fields are 0 ("10.0.0" gives 0A000000). Anything else gives 0, which no address is.
    uint32_t StringToIP(const char* text) const;
    void SplitIP(uint32_t address, int32_t octets[4]) const;
    bool IsSameSubnet(uint32_t first, uint32_t second, uint32_t mask) const;
};

}  // namespace Client
}  // namespace GenICam
