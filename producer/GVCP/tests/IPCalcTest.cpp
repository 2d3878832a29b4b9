/*
 * Pins the conversions between dotted text and 32-bit addresses, and the fields a discovery record
 * reads from an acknowledge. The address tests compare literals. The record test fills a zeroed
 * 256-byte buffer at fixed offsets, builds a record from it and checks the getters, then blanks
 * one field and builds a second record. No socket is involved.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DiscoveryRecord.h"
#include "IPCalc.h"

using namespace GenICam::Client;

namespace {

TEST(Cipcalc, StringToIP) {
    struct ROW {
        const char* text;
        uint32_t address;
    };
    const ROW rows[] = {
        {"192.168.1.10", 0xC0A8010A}, {"10.0.0", 0x0A000000}, {"255.255.255.255", 0xFFFFFFFF},
        {"0.0.0.0", 0},               {"7", 0x07000000},      {"1234.1.1.1", 0},
        {"1.2.3.4.5", 0},             {"1..2.3", 0},          {"1.2.3.", 0},
        {"", 0},                      {"256.1.1.1", 0},       {"1.2.3.999", 0},
        {"1.2.x.4", 0},               {" 1.2.3.4", 0},        {"1.2.3.4 ", 0},
        {"-1.2.3.4", 0},              {"01.002.3.4", 0x01020304},
    };
    for (const ROW& row : rows) EXPECT_EQ(Cipcalc().StringToIP(row.text), row.address) << '"' << row.text << '"';
    EXPECT_EQ(Cipcalc().StringToIP(nullptr), 0u);
}

TEST(Cipcalc, FormatsSplitsAndComparesSubnets) {
    char text[16];
    Cipcalc().IPToString(0xC0A8010A, text);
    EXPECT_STREQ(text, "192.168.1.10");
    Cipcalc().IPToString(0, text);
    EXPECT_STREQ(text, "0.0.0.0");
    Cipcalc().IPToString(0xFFFFFFFF, text);
    EXPECT_STREQ(text, "255.255.255.255");
    int32_t octets[4];
    Cipcalc().SplitIP(0xC0A8010A, octets);
    EXPECT_EQ(octets[0], 192);
    EXPECT_EQ(octets[3], 10);
    // Under the mask, 0xC0A8010A and 0xC0A801C8 both become 0xC0A80100, while 0xC0A802C8 becomes
    // 0xC0A80200.
    EXPECT_TRUE(Cipcalc().IsSameSubnet(0xC0A8010A, 0xC0A801C8, 0xFFFFFF00));
    EXPECT_FALSE(Cipcalc().IsSameSubnet(0xC0A8010A, 0xC0A802C8, 0xFFFFFF00));
}

// Copies no terminator: a short text ends at the zeros already in the buffer, and a full field
// leaves its neighbour untouched.
void PutText(uint8_t* ack, size_t offset, const std::string& text) { std::memcpy(ack + offset, text.data(), text.size()); }

TEST(DiscoveryRecord, ReadsTheAcknowledge) {
    uint8_t ack[256] = {};
    ack[3] = 0x03;
    ack[9] = 2;  // version 2.1
    ack[11] = 1;
    const uint8_t mac[6] = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    std::memcpy(ack + 18, mac, 6);
    const uint8_t ip[4] = {0xC0, 0xA8, 0x01, 0x0A};
    std::memcpy(ack + 44, ip, 4);
    const uint8_t mask[4] = {0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(ack + 60, mask, 4);
    PutText(ack, 80, "Maker");
    PutText(ack, 112, std::string(32, 'M'));  // a full field without its zero
    PutText(ack, 224, "SN0001");
    PutText(ack, 240, std::string(16, 'U'));

    const CDiscoveryRecord record(ack);
    EXPECT_EQ(record.GetVersionMajor(), 2);
    EXPECT_EQ(record.GetVersionMinor(), 1);
    EXPECT_EQ(record.GetMACText(), "00-0A-0B-0C-0D-0E");
    EXPECT_EQ(record.GetMACValue(), 0x000A0B0C0D0Eull);
    EXPECT_EQ(record.GetIP(), 0xC0A8010Au);
    EXPECT_EQ(record.GetIPText(), "192.168.1.10");
    EXPECT_EQ(record.GetSubnetMaskText(), "255.255.255.0");
    EXPECT_EQ(record.GetGatewayText(), "0.0.0.0");
    EXPECT_EQ(record.GetVendorName(), "Maker");
    EXPECT_EQ(record.GetModelName(), std::string(32, 'M'));
    EXPECT_EQ(record.GetSerialNumber(), "SN0001");
    EXPECT_EQ(record.GetUserDefinedName(), std::string(16, 'U'));
    // 32 characters of model name, 17 of MAC text and two parentheses.
    EXPECT_EQ(record.GetID().size(), 32u + 19u);
    EXPECT_EQ(record.GetDisplayName(), std::string(32, 'M') + "(192.168.1.10[00-0A-0B-0C-0D-0E])");

    // With a blank model name the ID shrinks to the MAC in its parentheses.
    PutText(ack, 112, std::string(32, '\0'));
    EXPECT_EQ(CDiscoveryRecord(ack).GetID(), "(00-0A-0B-0C-0D-0E)");
}

}  // namespace
