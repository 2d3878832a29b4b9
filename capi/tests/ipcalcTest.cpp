/*
 * Pins down how Cipcalc judges dotted texts and converts between text and a 32-bit number whose
 * top byte is the first octet. Validation and conversion are tested apart because they differ:
 * IpToUInt also gives values for texts that both validators refuse, such as one with five
 * segments.
 */
#include "ipcalc.h"

#include <gtest/gtest.h>

namespace
{
struct TEXT_CASE
{
    const char* text;
    bool acceptedAsAddress;
    bool acceptedAsMask;
};

TEST(Cipcalc, AcceptsAndRefusesTexts)
{
    // The two validators differ over 255: an address may not hold it in any octet, while a mask
    // may, unless all four are 255. Both refuse a first octet of 0.
    const TEXT_CASE cases[] = {
        {"192.168.1.10", true, true},
        {"192.168.1", true, true},          // missing octets count as 0
        {"10", true, true},
        {"010.1.1.1", true, true},          // leading zeros within three digits
        {"127.0.0.1", true, true},          // meaning is not judged
        {"224.0.0.1", true, true},
        {"254.254.254.254", true, true},
        {"192.168.1.255", false, true},     // 255 only in a mask
        {"255.255.255.0", false, true},
        {"255.0.255.0", false, true},       // non-contiguous masks pass
        {"255.255.255.255", false, false},  // all ones
        {"0.168.1.10", false, false},       // first octet 0
        {"0.0.0.0", false, false},
        {"0.255.255.255", false, false},
        {"192.168.1.256", false, false},
        {"192.168.1.10.5", false, false},   // five segments
        {"192.168..10", false, false},      // empty segment
        {".192.168.1", false, false},
        {"192.168.1.", false, false},
        {"192.168.1.1000", false, false},   // four digits
        {"192.168.1.0010", false, false},
        {"", false, false},
        {" 192.168.1.10", false, false},
        {"192.168.1.10 ", false, false},
        {"+192.168.1.10", false, false},
        {"192.168.1.-1", false, false},
        {"192,168,1,10", false, false},
        {"192.168.1.1a", false, false},
    };
    Cipcalc calc;
    for (const auto& c : cases) {
        // Every text goes through both validators, and the quotes in the message make leading or
        // trailing blanks visible.
        EXPECT_EQ(calc.IsValidIp(c.text), c.acceptedAsAddress) << '"' << c.text << '"';
        EXPECT_EQ(calc.IsValidSubnetMask(c.text), c.acceptedAsMask) << '"' << c.text << '"';
    }
    EXPECT_FALSE(calc.IsValidIp(nullptr));
    EXPECT_FALSE(calc.IsValidSubnetMask(nullptr));
}

TEST(Cipcalc, ConvertsTextToNumberFirstOctetOnTop)
{
    // Each octet is shifted to its place and added. In "1.2.3.4.5" the fifth segment joins the
    // first, 1 + 5 = 6, giving 0x06020304. In "1.-1" the sum is 0x01000000 - 0x00010000 =
    // 0x00FF0000.
    const struct
    {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"192.168.1.10", 0xC0A8010Au},
        {"192.168.0.10", 0xC0A8000Au},
        {"010.001.002.003", 0x0A010203u},
        {"10.1", 0x0A010000u},
        {"10.", 0x0A000000u},
        {"1.2.3.4567", 0u},        // a segment of four characters
        {"", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"1.2.3.4.5", 0x06020304u}, // a fifth segment adds to the top byte again
        {"1.-1", 0x00FF0000u},      // negative octets add with wrap-around
    };
    Cipcalc calc;
    for (const auto& c : cases)
        EXPECT_EQ(calc.IpToUInt(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(calc.IpToUInt(nullptr), 0u);
}

TEST(Cipcalc, WritesNumberAsTextFirstOctetOnTop)
{
    Cipcalc calc;
    EXPECT_EQ(calc.UIntToIp(0xC0A8000Au), "192.168.0.10");
    EXPECT_EQ(calc.UIntToIp(0), "0.0.0.0");
    EXPECT_EQ(calc.UIntToIp(0xFFFFFFFFu), "255.255.255.255");
    // Round trip: the text written for a number must convert back to the same number.
    for (uint32_t value : {0xC0A80A01u, 0x0A000001u, 0xFFFFFF00u, 0x01020304u})
        EXPECT_EQ(calc.IpToUInt(calc.UIntToIp(value).c_str()), value) << std::hex << value;
}

TEST(Cipcalc, FirstOctetIsTheTopByte)
{
    Cipcalc calc;
    EXPECT_EQ(calc.GetFirstOctet(calc.IpToUInt("192.168.1.10")), 192);
    EXPECT_EQ(calc.GetFirstOctet(0xFF000000u), 255);
    // With all lower bits set the result must still be 0, so nothing from the other octets leaks
    // in.
    EXPECT_EQ(calc.GetFirstOctet(0x00FFFFFFu), 0);
}
}
