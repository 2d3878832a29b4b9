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

private:
    bool __IsValid(const char* text, int octetLimit) const;
};
