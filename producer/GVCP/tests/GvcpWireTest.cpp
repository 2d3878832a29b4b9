// What goes on the wire, byte for byte, and the request-id rule.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <future>
#include <vector>

#include "GVCPCtrlPort.h"
#include "GvcpProtocol.h"
#include "GvcpTestSupport.h"
#include "LoopbackPeer.h"

using namespace GenICam::Client;
using namespace GvcpTest;

namespace {

// Sends one command with a port that never waits and returns the datagram the device saw.
template <typename Call>
DATAGRAM Sent(uint32_t seed, Call call) {
    // The device's socket exists before the port sends, so the datagram waits there until Receive
    // fetches it, after the call has already given up.
    CLoopbackPeer device(LoopbackAddress(6), GVCP_PORT);
    // A fixed seed makes the request id predictable: seed 0 gives id 2 in the first command.
    CGVCPCtrlPort port(HOST_LOOPBACK, device.Address(), [seed] { return seed; });
    port.SetRetryCount(1);
    port.SetTimeout(0);
    // The device never answers, so the call is expected to fail; Outcome absorbs the library's
    // exception, since only the sent bytes matter.
    Outcome([&] { call(port); });
    DATAGRAM datagram;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(device.Receive(datagram, 1000));
    return datagram;
}

TEST(GvcpWire, Commands) {
    std::vector<uint64_t> addresses(135);
    for (size_t i = 0; i < addresses.size(); ++i) addresses[i] = 0x1000 + 4 * i;
    // htonl puts the bytes A1 B2 C3 D4 in memory in that order on any host, which the value check
    // on the write command below relies on.
    std::vector<uint32_t> values(135, htonl(0xA1B2C3D4));

    const DATAGRAM readReg = Sent(0, [&](CGVCPCtrlPort& port) {
        size_t count = 135;
        port.ReadRegList(addresses.data(), values.data(), &count);
    });
    // 8 header bytes and 135 addresses of 4 bytes make 548. The length field counts the payload
    // only: 540, or 0x021C.
    ASSERT_EQ(readReg.bytes.size(), 548u);
    EXPECT_EQ(std::vector<uint8_t>(readReg.bytes.begin(), readReg.bytes.begin() + 12),
              (std::vector<uint8_t>{0x42, 0x01, 0x00, 0x80, 0x02, 0x1C, 0x00, 0x02, 0x00, 0x00, 0x10, 0x00}));
    EXPECT_EQ(ReadBE32(readReg.bytes.data() + 544), 0x1000u + 4 * 134);

    const DATAGRAM writeReg = Sent(0, [&](CGVCPCtrlPort& port) {
        size_t count = 67;
        port.WriteRegList(addresses.data(), values.data(), &count);
    });
    // A register write carries address and value, 8 bytes a pair: 67 * 8 + 8 = 544. A 68th pair
    // would make 552, more than the 548 of the full read above.
    ASSERT_EQ(writeReg.bytes.size(), 544u);
    EXPECT_EQ(Command(writeReg), WRITEREG_CMD);
    EXPECT_EQ(ReadBE16(writeReg.bytes.data() + 4), 536);
    EXPECT_EQ(ReadBE32(writeReg.bytes.data() + 8), 0x1000u);
    EXPECT_EQ(ReadBE32(writeReg.bytes.data() + 12), 0xA1B2C3D4u);  // as the caller gave it

    const DATAGRAM readMem = Sent(0, [&](CGVCPCtrlPort& port) {
        uint32_t buffer[4];
        size_t length = 16;
        port.ReadMem(0x200, buffer, &length);
    });
    // The payload is the address 0x200 and then the byte count, 16, in the last bytes; the length
    // field is therefore 8 whatever the amount read.
    EXPECT_EQ(readMem.bytes, (std::vector<uint8_t>{0x42, 0x01, 0x00, 0x84, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x02,
                                                   0x00, 0x00, 0x00, 0x00, 0x10}));

    const DATAGRAM writeMem = Sent(0, [&](CGVCPCtrlPort& port) {
        const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        size_t length = 8;
        port.WriteMem(0x10000, reinterpret_cast<const uint32_t*>(data), &length);
    });
    // Length 0x0C is 4 address bytes plus 8 data bytes. The data goes out in memory order, without
    // swapping within the 32-bit words.
    EXPECT_EQ(writeMem.bytes, (std::vector<uint8_t>{0x42, 0x01, 0x00, 0x86, 0x00, 0x0C, 0x00, 0x02, 0x00, 0x01, 0x00,
                                                    0x00, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// The first id is seed % 65535 plus 1, with a remainder of 0 counted as 1. So 0xFFFF + 0x10 leaves
// 0x10 and starts at 0x11, while 0 starts at 2. After 0xFFFF the ids go on at 2, skipping 0 and 1.
TEST(GvcpWire, RequestIds) {
    struct ROW {
        uint32_t seed;
        std::vector<uint16_t> ids;
    };
    const ROW rows[] = {
        {0, {2, 3}},
        {0xFFFF, {2, 3}},  // seed % 65535 = 0
        {0xFFFE, {0xFFFF, 2, 3}},
        {0xFFFFu + 0x10, {0x11, 0x12}},
        {0xFFFFFFFF, {2, 3}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.seed);
        CLoopbackPeer device(LoopbackAddress(7), GVCP_PORT);
        CGVCPCtrlPort port(HOST_LOOPBACK, device.Address(), [&] { return row.seed; });
        // One attempt per call means one datagram per call; a resend would be taken for the next
        // call's request in the loop below.
        port.SetRetryCount(1);
        port.SetTimeout(0);
        for (uint16_t id : row.ids) {
            uint32_t value = 0;
            size_t count = 1;
            const uint64_t address = 0;
            Outcome([&] { port.ReadRegList(&address, &value, &count); });
            DATAGRAM datagram;
            ASSERT_TRUE(device.Receive(datagram, 1000));
            EXPECT_EQ(RequestId(datagram), id);
        }
    }
}

TEST(GvcpWire, PortsOfTheSystemsRandomSourceStartApart) {
    CLoopbackPeer device(LoopbackAddress(8), GVCP_PORT);
    std::vector<uint16_t> firsts;
    for (int i = 0; i < 4; ++i) {
        // A new port each round, because later ids of the same port merely count up from its
        // first. No seed function is passed, so the default source is the one tested.
        CGVCPCtrlPort port(HOST_LOOPBACK, device.Address());
        port.SetRetryCount(1);
        port.SetTimeout(0);
        uint32_t value = 0;
        size_t count = 1;
        const uint64_t address = 0;
        Outcome([&] { port.ReadRegList(&address, &value, &count); });
        DATAGRAM datagram;
        ASSERT_TRUE(device.Receive(datagram, 1000));
        firsts.push_back(RequestId(datagram));
    }
    // Four equal draws from 65534 values would mean the seed is not random.
    EXPECT_FALSE(firsts[0] == firsts[1] && firsts[1] == firsts[2] && firsts[2] == firsts[3]);
}

// The item count follows the smaller of the length field and the bytes received after the header,
// divided by 16 and rounded down. {64, 40} has 32 bytes there and gives 2; {0xFFFF, 548} has 540
// and gives 33; {16, 4} is shorter than a header and gives 0.
TEST(GvcpWire, EventSplitterStaysInsideTheDatagram) {
    struct ROW {
        uint16_t lengthField;
        uint32_t received;
        uint32_t items;
    };
    const ROW rows[] = {{48, 56, 3}, {40, 48, 2}, {64, 40, 2}, {0, 8, 0}, {16, 4, 0}, {0xFFFF, 548, 33}};
    std::vector<uint8_t> message(548, 0);
    for (const ROW& row : rows) {
        // Only the length field is filled in; key and command stay zero and the items are still
        // split, so checking those is left to the caller.
        WriteBE16(message.data() + 4, row.lengthField);
        uint32_t delivered = 0;
        const uint32_t items = SplitEventCmd(message.data(), row.received, [&](const uint8_t* record, uint32_t size) {
            EXPECT_EQ(size, 24u);
            EXPECT_EQ(ReadBE16(record + 4), 16);
            ++delivered;
        });
        EXPECT_EQ(items, row.items) << row.lengthField << "/" << row.received;
        EXPECT_EQ(delivered, row.items);
    }
}

}  // namespace
