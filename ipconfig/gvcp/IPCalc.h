// The tool's address calculator: the C API's dotted-text rules plus the mask and pair checks.
#pragma once

#include <cstdint>
#include <string>

#include "../../capi/ipcalc.h"

namespace GenICam {
namespace Client {

class Cipcalc : public ::Cipcalc {
public:
    uint32_t StringToIP(const char* text) const { return IpToUInt(text); }
    std::string IPToString(uint32_t address) const;
    void SplitIP(uint32_t address, int32_t octets[4]) const;
    // IsValidIp of the C API: groups below 255, not 255.255.255.255, first octet not 0.
    bool IsValidIPText(const char* text) const { return IsValidIp(text); }
    // The same with groups up to 255, and the one bits contiguous from the top.
    bool IsValidMaskText(const char* text) const;
    bool IsSameSubnet(uint32_t first, uint32_t second, uint32_t mask) const {
        return (first & mask) == (second & mask);
    }
};

}  // namespace Client
}  // namespace GenICam
