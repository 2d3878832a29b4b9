// Address rules, the bytes of the IP commands, discovery records and the last error, without a network.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DeviceInfo.h"
#include "DeviceManager.h"
#include "IPCalc.h"
#include "IPConfigPackets.h"
#include "LastError.h"

using namespace GenICam::Client;

TEST(ToolAddressTest, TextChecksAndConversions) {
    struct ROW {
        const char* Text;
        uint32_t Value;
        bool Address, Mask;
    };
    const ROW rows[] = {
        {"192.168.77.2", 0xC0A84D02, true, false},     // mask bits not contiguous
        {"255.255.255.0", 0xFFFFFF00, false, true},
        {"255.255.255.255", 0xFFFFFFFF, false, false},
        {"0.0.0.0", 0, false, false},
        {"0.1.2.3", 0x00010203, false, false},
        {"10.0.0.255", 0x0A0000FF, false, false},     // a group of 255 is no address
        {"1.2.3.4.5", 0x06020304, false, false},      // a fifth group wraps into the top byte
        {"1234.1.1.1", 0, false, false},
        {"12a.1.1.1", 0x0C010101, false, false},
        {"10..1.1", 0x0A000101, false, false},
        {"10", 0x0A000000, true, false},
        {"255.0.255.0", 0xFF00FF00, false, false},     // holes in a mask
        {"255.255.128.0", 0xFFFF8000, false, true},
    };
    const GenICam::Client::Cipcalc calc;
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.Text);
        EXPECT_EQ(calc.StringToIP(row.Text), row.Value);
        EXPECT_EQ(calc.IsValidIPText(row.Text), row.Address);
        EXPECT_EQ(calc.IsValidMaskText(row.Text), row.Mask);
    }
    EXPECT_EQ(calc.IPToString(0xC0A84D02), "192.168.77.2");
    // Index 0 takes the top byte: 0x0A is 10, and the lowest byte 0x0D lands in index 3 as 13.
    int32_t octets[4];
    calc.SplitIP(0x0A0B0C0D, octets);
    EXPECT_EQ(octets[0], 10);
    EXPECT_EQ(octets[3], 13);
}

TEST(ToolAddressTest, AddressAndMaskPairs) {
    struct ROW {
        const char *Address, *Mask;
        bool Valid;
    };
    const ROW rows[] = {
        {"192.168.77.2", "255.255.255.0", true},
        {"192.168.77.0", "255.255.255.0", false},    // network
        {"192.168.77.255", "255.255.255.0", false},  // broadcast
        {"192.168.77.127", "255.255.255.128", false},
        {"192.168.77.128", "255.255.255.128", false},
        {"192.168.77.129", "255.255.255.128", true},
        {"192.168.77.2", "255.0.255.0", false},      // not contiguous: no broadcast to speak of
        {"0.0.0.1", "255.255.255.0", false},
        {"255.0.0.1", "255.255.255.0", false},
        {"255.0.0.0", "255.255.0.0", false},         // network address, though at the upper limit
        {"10.1.2.3", "255.0.0.0", true},
        {"10.1.2.3", "0.0.0.0", true},
    };
    const GenICam::Client::Cipcalc calc;
    for (const ROW& row : rows) {
        SCOPED_TRACE(std::string(row.Address) + "/" + row.Mask);
        EXPECT_EQ(calc.IsValidIPMaskPair(calc.StringToIP(row.Address), calc.StringToIP(row.Mask)), row.Valid);
    }
    EXPECT_TRUE(calc.IsSameSubnet(0xC0A84D02, 0xC0A84DFE, 0xFFFFFF00));
    EXPECT_FALSE(calc.IsSameSubnet(0xC0A84D02, 0xC0A84E02, 0xFFFFFF00));
}

TEST(ToolCommandTest, ForceIpExBytes) {
    const uint8_t mac[6] = {0x02, 0x5A, 0x56, 0xAB, 0xCD, 0xEF};
    struct ROW {
        IP_CONFIG_MODE Mode;
        std::string Name;
    };
    // The names have 5, 0, 16 and 19 characters around a 16-byte field: sixteen fill it without a
    // terminator, and nineteen are cut after the P.
    const ROW rows[] = {{5, "Line3"}, {6, ""}, {4, "ABCDEFGHIJKLMNOP"}, {7, "ABCDEFGHIJKLMNOPQRS"}};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.Name);
        // Left uninitialised on purpose of the comparison below: the builder has to write the
        // reserved bytes and the name's padding itself, not rely on a cleared buffer.
        uint8_t packet[FORCEIP_EX_CMD_SIZE];
        BuildForceIpExCmd(packet, {mac, row.Mode, 0xC0A84D0A, 0xFFFFFF00, 0xC0A84D01, row.Name}, 0x1234);
        // Length 76 leaves out the 8-byte header: the name starts at 68 and ends at 84, which is 8
        // + 76. Bytes not listed are zero, so gaps between the fields are checked too.
        uint8_t expected[FORCEIP_EX_CMD_SIZE] = {0x42, 0x01, 0x90, 0x00, 0x00, 76, 0x12, 0x34, 0, 0,
                                                 0x02, 0x5A, 0x56, 0xAB, 0xCD, 0xEF, 0, 0, 0, uint8_t(row.Mode)};
        const uint8_t ip[4] = {192, 168, 77, 10}, mask[4] = {255, 255, 255, 0}, gateway[4] = {192, 168, 77, 1};
        std::memcpy(expected + 32, ip, 4);
        std::memcpy(expected + 48, mask, 4);
        std::memcpy(expected + 64, gateway, 4);
        std::memcpy(expected + 68, row.Name.data(), std::min<size_t>(row.Name.size(), 16));
        EXPECT_EQ(0, std::memcmp(packet, expected, sizeof(packet)));
    }
}

TEST(ToolCommandTest, ForceIpBytesAndRequestIds) {
    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    uint8_t packet[FORCEIP_CMD_SIZE];
    BuildForceIpCmd(packet, mac, 0xFFFE);
    // Only the MAC follows the header; the address, mask and gateway fields are expected to be
    // zero. The length 56 again excludes the 8 header bytes.
    uint8_t expected[FORCEIP_CMD_SIZE] = {0x42, 0x01, 0x00, 0x04, 0x00, 56, 0xFF, 0xFE, 0, 0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(0, std::memcmp(packet, expected, sizeof(packet)));
    // No GVCP request carries id 0: the tick count's multiples of 65535 send 1.
    const std::pair<uint64_t, uint16_t> ids[] = {{0, 1}, {65535, 1}, {131070, 1}, {65536, 1}, {65534, 65534},
                                                  {70000, 4465}, {0x100000000ull, uint16_t(0x100000000ull % 65535)}};
    // The id is the tick modulo 65535, with 0 replaced by 1: 70000 gives 4465. Neighbouring ticks
    // can therefore share an id, as 65535 and 65536 both give 1.
    for (const auto& [tick, id] : ids) EXPECT_EQ(IPCommandRequestId(tick), id) << tick;
}

TEST(ToolRecordTest, AckFieldsAreBoundedByTheirAreas) {
    // Every text area full to its last byte: no terminator anywhere, and nothing after the packet.
    auto ack = std::make_unique<uint8_t[]>(256);
    std::memset(ack.get(), 0, 256);
    ack[2] = 0x00, ack[3] = 0x03;
    const uint8_t mac[6] = {0x00, 0x1C, 0x7E, 0x0A, 0x0B, 0xFF};
    std::memcpy(ack.get() + 18, mac, 6);
    ack[31] = 7;                                   // current IP configuration
    ack[44] = 10, ack[45] = 1, ack[46] = 2, ack[47] = 3;
    ack[60] = 255, ack[61] = 255;
    const struct {
        size_t Offset, Size;
        // The areas touch, from 80 up to the packet's end at 240 + 16 = 256, and each has its own
        // letter. A read that runs past its area picks up the next letter, or leaves the
        // allocation after the last one.
        char Fill;
    } areas[] = {{80, 32, 'V'}, {112, 32, 'M'}, {144, 32, 'D'}, {176, 48, 'I'}, {224, 16, 'S'}, {240, 16, 'U'}};
    for (const auto& area : areas) std::memset(ack.get() + area.Offset, area.Fill, area.Size);
    const CDeviceInfo record(ack.get());
    EXPECT_EQ(record.GetVendorName(), std::string(32, 'V'));
    EXPECT_EQ(record.GetModelName(), std::string(32, 'M'));
    EXPECT_EQ(record.GetVersion(), std::string(32, 'D'));
    EXPECT_EQ(record.GetManufacturerInfo(), std::string(48, 'I'));
    EXPECT_EQ(record.GetSerialNumber(), std::string(16, 'S'));
    EXPECT_EQ(record.GetUserDefinedName(), std::string(16, 'U'));
    EXPECT_EQ(record.GetMACText(), "00-1C-7E-0A-0B-FF");
    // The ID leaves out the IP address, so it stays the same when a camera is moved; the display
    // name includes the address and changes with it.
    EXPECT_EQ(record.GetID(), std::string(32, 'M') + "(00-1C-7E-0A-0B-FF)");
    EXPECT_EQ(record.GetDisplayName(), std::string(32, 'M') + "(10.1.2.3[00-1C-7E-0A-0B-FF])");
    EXPECT_EQ(record.GetSubnetMaskText(), "255.255.0.0");
    EXPECT_EQ(record.GetIPConfigCurrent(), 7u);
    EXPECT_EQ(record.GetAccessStatus(), 0u);
}

TEST(ToolLastErrorTest, TextsTooLongKeepTheirCode) {
    CDeviceManager* manager = CDeviceManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    const std::pair<std::string, std::string> rows[] = {
        {"short", "{-1010}{short}"},
        {std::string(300, 'x'), "{-1010}{" + std::string(255, 'x') + "}"},
    };
    for (const auto& [text, expected] : rows) {
        SetLastError(-1010, text);
        EXPECT_EQ(manager->GetLastErrorText(), expected);
    }
    CDeviceManager::ReleaseInstance();
}
