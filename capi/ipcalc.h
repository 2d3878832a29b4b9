#pragma once

#include <cstdint>
#include <string>

// IPv4 addresses as dotted decimal text. The first octet of a text is the most
// significant byte of its number: "192.168.0.10" is 0xC0A8000A.
class Cipcalc
{
public:
    virtual ~Cipcalc() = default;

    // Converts without checking; a segment of four or more characters gives 0.
    uint32_t IpToUInt(const char* text) const;
    // "%u.%u.%u.%u", most significant byte first.
    std::string UIntToIp(uint32_t value) const;
    // A device address or gateway: one to four decimal octets of at most 254.
    bool IsValidIp(const char* text) const;
    // The same rules with octets of at most 255.
    bool IsValidSubnetMask(const char* text) const;
    int32_t GetFirstOctet(uint32_t value) const;
    // The one bits of the mask run from the top without a gap.
    static bool IsContiguousMask(uint32_t mask);
    // Address in 1.0.0.0..255.0.0.0 with a contiguous mask, neither the network nor the broadcast
    // address of the mask.
    bool IsValidIPMaskPair(uint32_t address, uint32_t mask) const;
    // An IPv4 address of one of this machine's own adapters: a camera set to it takes the PC's place.
    static bool IsHostAddress(uint32_t address);

private:
    bool __IsValid(const char* text, int octetLimit) const;
};
