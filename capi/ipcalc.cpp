/*
 * Converts between dotted decimal IPv4 text and 32-bit numbers in host byte order, and checks
 * addresses and masks. Text validation walks the characters first and only then converts, because
 * the conversion itself does no range check. The pair and adapter checks take numbers, so callers
 * holding text convert it first. No state is kept between calls.
 */
#include "ipcalc.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t kMaxSegmentLength = 3;
constexpr int kAddressOctetLimit = 254;
constexpr int kMaskOctetLimit = 255;
}

uint32_t Cipcalc::IpToUInt(const char* text) const
{
    if (!text)
        return 0;
    const size_t length = std::strlen(text);
    uint32_t sum = 0;
    unsigned segmentNumber = 0;
    for (size_t position = 0; position < length; ++segmentNumber) {
        const size_t segmentLength = std::strcspn(text + position, ".");
        if (segmentLength > kMaxSegmentLength)
            return 0;
        // The extra zeroed byte terminates the copy for atoi; an empty segment reads as 0.
        char segment[kMaxSegmentLength + 1] = {};
        std::memcpy(segment, text + position, segmentLength);
        // Segments past the fourth wrap round to the top byte again, as the shift is taken modulo 32.
        const unsigned shift = 24 - 8 * (segmentNumber % 4);
        sum += static_cast<uint32_t>(std::atoi(segment)) << shift;
        position += segmentLength + 1;
    }
    return sum;
}

std::string Cipcalc::UIntToIp(uint32_t value) const
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(value >> 24),
                  static_cast<unsigned>((value >> 16) & 0xFF), static_cast<unsigned>((value >> 8) & 0xFF),
                  static_cast<unsigned>(value & 0xFF));
    return text;
}

bool Cipcalc::IsValidIp(const char* text) const
{
    return __IsValid(text, kAddressOctetLimit);
}

bool Cipcalc::IsValidSubnetMask(const char* text) const
{
    return __IsValid(text, kMaskOctetLimit);
}

int32_t Cipcalc::GetFirstOctet(uint32_t value) const
{
    return static_cast<int32_t>(value >> 24);
}

bool Cipcalc::IsContiguousMask(uint32_t mask)
{
    const uint32_t hostBits = ~mask;
    return (hostBits & (hostBits + 1)) == 0;
}

bool Cipcalc::IsValidIPMaskPair(uint32_t address, uint32_t mask) const
{
    if (address < 0x01000000u || address > 0xFF000000u || !IsContiguousMask(mask))
        return false;
    const uint32_t network = address & mask;
    // The broadcast address: the network plus 2^(32 - ones) - 1, taken in 64 bits for mask 0.
    const uint64_t broadcast = uint64_t(network) + (uint64_t(~mask) + 1) - 1;
    // With 31 or 32 one bits every address is the network or broadcast address, so such masks
    // always fail here.
    return address != network && uint64_t(address) != broadcast;
}

bool Cipcalc::IsHostAddress(uint32_t address)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    // Entries may have no address, hence the null test before the family is read.
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next)
        found = entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
                ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr) == address;
    freeifaddrs(list);
    return found;
}

bool Cipcalc::__IsValid(const char* text, int octetLimit) const
{
    if (!text)
        return false;
    constexpr int kMaxSegments = 4;
    std::string segment;
    int segments = 0;
    const size_t length = std::strlen(text);
    // The terminating zero closes the last segment.
    for (size_t i = 0; i <= length; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            segment += c;
        } else {
            // A fifth segment fails here, as do empty ones from doubled, leading or trailing dots.
            if (segment.empty() || (c != '.' && c != '\0') || std::atoi(segment.c_str()) > octetLimit
                || segments == kMaxSegments)
                return false;
            ++segments;
            segment.clear();
        }
        // Checked after each character, so atoi sees at most three digits.
        if (segment.size() > kMaxSegmentLength)
            return false;
    }
    const uint32_t value = IpToUInt(text);
    return value != 0xFFFFFFFFu && GetFirstOctet(value) != 0;
}
