// Discovery against a device played by the test in a namespace: the commands as sent, and
// answers that must be left out. Built twice: with the simulated cameras' vendor MAC prefix and
// with the filter switched off ("-").
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "DeviceDiscovery.h"
#include "GVCPDiscoveryPort.h"
#include "GvcpProtocol.h"
#include "InstanceFactory.h"
#include "LoopbackPeer.h"
#include "NetnsSupport.h"

using namespace GenICam::Client;
using namespace GvcpTest;

namespace {

constexpr uint32_t kHost = Ip(192, 168, 1, 1);

// A well-formed acknowledge with status 0. The length field is 248, the 256 bytes without the
// 8-byte header. The answer code can be replaced to make a message that is wrong in that one
// respect.
std::vector<uint8_t> DiscoveryAck(uint16_t id, const uint8_t (&mac)[6], uint32_t address, uint16_t answer = DISCOVERY_ACK) {
    std::vector<uint8_t> ack(DISCOVERY_ACK_SIZE, 0);
    WriteBE16(ack.data() + 2, answer);
    WriteBE16(ack.data() + 4, 248);
    WriteBE16(ack.data() + 6, id);
    std::memcpy(ack.data() + 18, mac, 6);
    WriteBE32(ack.data() + 44, address);
    std::memcpy(ack.data() + 112, "Scripted", 8);
    return ack;
}

class ScriptedDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        ZV_REQUIRE_NETNS();
        ZvTest::NETNS_PAIR_OPTIONS options;
        options.HostAddress = "192.168.1.1/24";
        options.CameraAddresses = {"192.168.1.2/24"};
        pair.reset(new ZvTest::CNetnsPair(options));
        // A socket stays in the namespace it was created in, so the device can be used later from
        // outside RunIn. Address 0 binds to all addresses there, which lets it receive broadcasts
        // too.
        pair->RunIn(pair->CameraNamespace(), [&] { device.reset(new CLoopbackPeer(0, GVCP_PORT)); });
        // The filter is fixed at build time; a temporary port tells which of the two builds is
        // running.
        pair->RunIn(pair->HostNamespace(), [&] { filterOn = !CGVCPDiscoveryPort(kHost, true).GetVendorMacFilter().empty(); });
    }

    // Declared before the device, so the device's socket is closed before the pair goes away.
    std::unique_ptr<ZvTest::CNetnsPair> pair;
    std::unique_ptr<CLoopbackPeer> device;
    bool filterOn = false;
};

TEST_F(ScriptedDiscovery, CommandsOfBothModes) {
    struct ROW {
        uint32_t mode;
        uint32_t mask;
        uint8_t flags;
    };
    // Mode 1 with a zero mask is expected to send the same flags as mode 0. Flag 0x01 asks for an
    // acknowledge, and 0x10 allows it to be broadcast.
    for (const ROW& row : {ROW{0, 0xFFFFFF00, 0x11}, ROW{1, 0xFFFFFF00, 0x01}, ROW{1, 0, 0x11}}) {
        SCOPED_TRACE(row.mode);
        // With no time to collect answers this returns at once; the command waits in the device's
        // socket for the Receive below.
        Discover(*pair, row.mode, kHost, row.mask, 0);
        DATAGRAM command;
        ASSERT_TRUE(device->Receive(command, 5000));
        // A discovery command is a bare header, so its length field is 0.
        ASSERT_EQ(command.bytes.size(), 8u);
        EXPECT_EQ(command.bytes[0], 0x42);
        EXPECT_EQ(command.bytes[1], row.flags);
        EXPECT_EQ(Command(command), DISCOVERY_CMD);
        EXPECT_EQ(ReadBE16(command.bytes.data() + 4), 0);
        EXPECT_EQ(command.address, kHost);
    }
}

TEST_F(ScriptedDiscovery, OnlyWholeAnswersOfThisPassFromAcceptedMakers) {
    std::unique_ptr<CDeviceDiscovery, void (*)(CDeviceDiscovery*)> discovery(nullptr,
                                                                             CInstanceFactory::DestroyDeviceDiscovery);
    pair->RunIn(pair->HostNamespace(), [&] { discovery.reset(CInstanceFactory::CreateDeviceDiscovery(0, kHost)); });
    discovery->SendDiscovery(0);
    DATAGRAM command;
    ASSERT_TRUE(device->Receive(command, 5000));
    // Answers are matched to a pass by this id, so the script has to take it from the real
    // command.
    const uint16_t id = RequestId(command);

    const uint8_t ours[6] = {0x02, 0x5A, 0x56, 0xAA, 0xBB, 0xCC};
    const uint8_t theirs[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    // Shares its first three bytes with the accepted device, so the vendor filter cannot be what
    // keeps these answers out.
    const uint8_t dropped[6] = {0x02, 0x5A, 0x56, 0x00, 0x00, 0x01};
    std::vector<uint8_t> shortAck = DiscoveryAck(id, dropped, Ip(10, 0, 0, 1));
    // One byte short here and one byte long below, while the length field still says 248 in both.
    shortAck.resize(255);
    std::vector<uint8_t> longAck = DiscoveryAck(id, dropped, Ip(10, 0, 0, 2));
    longAck.push_back(0);
    device->Reply(command, shortAck);
    device->Reply(command, longAck);
    // The cast keeps the id within 16 bits: an id of 0 becomes 65535.
    device->Reply(command, DiscoveryAck(uint16_t(id - 1), dropped, Ip(10, 0, 0, 3)));  // an earlier pass
    // Size and id are right here; the answer code alone is wrong.
    device->Reply(command, DiscoveryAck(id, dropped, Ip(10, 0, 0, 4), READREG_ACK));
    device->Reply(command, DiscoveryAck(id, ours, Ip(10, 0, 0, 5)));
    device->Reply(command, DiscoveryAck(id, ours, Ip(10, 0, 0, 6)));  // the same device again
    device->Reply(command, DiscoveryAck(id, theirs, Ip(10, 0, 0, 7)));

    DISCOVERY_RECORD_LIST devices;
    // The answers were all sent before this call, so they are read from the socket's queue in the
    // order of sending. That order decides which answer of the repeated device comes first.
    discovery->ReceiveAcks(devices, 300);
    std::set<std::string> found;
    for (const auto& record : devices) found.insert(record->GetIPText());
    std::set<std::string> expected = {"10.0.0.5"};  // the first answer of a device wins
    if (!filterOn) expected.insert("10.0.0.7");
    EXPECT_EQ(found, expected);
    // The set would hide a device listed twice; the size of the list shows it.
    EXPECT_EQ(devices.size(), expected.size());
}

}  // namespace
