/*
 * Checks the UDP socket wrapper against a loopback peer: what it sends and receives, and the code
 * and message of each failure. The fixture opens the socket before a test and closes it
 * afterwards, and the peer aims its datagrams at the port the system picked. Failures are thrown,
 * so calls expected to fail run inside Outcome, which turns the exception into a code and a text.
 * The last two tests open a socket of their own because they are about Open and its arguments.
 */
#include <gtest/gtest.h>

#include <vector>

#include "GvcpTestSupport.h"
#include "LoopbackPeer.h"
#include "UdpComm.h"

using namespace GenICam::Client;
using namespace GvcpTest;

namespace {

struct UdpCommTest : ::testing::Test {
    void SetUp() override {
        // Port 0 lets the system choose a free one, so the number can only be asked for after
        // Open.
        socket.Open(HOST_LOOPBACK, 0, false);
        port = socket.GetHostPort(nullptr);
    }
    void TearDown() override { socket.Close(); }

    // For tests that don't care about the sender. The address and port still need real variables,
    // because Receive refuses a null address as an invalid parameter.
    OUTCOME ReceiveInto(std::vector<uint8_t>& buffer, uint32_t& received, uint32_t timeoutMs) {
        uint32_t address = 0;
        uint32_t sourcePort = 0;
        return Outcome([&] {
            socket.Receive(buffer.data(), static_cast<int32_t>(buffer.size()), &address, &sourcePort, &received,
                           timeoutMs);
        });
    }

    CUdpComm socket;
    uint16_t port = 0;
    CLoopbackPeer peer{LoopbackAddress(9), 0};
};

TEST_F(UdpCommTest, BindsAnEphemeralPortAndReportsTheSender) {
    EXPECT_NE(port, 0);
    peer.SendTo({1, 2, 3}, HOST_LOOPBACK, port);
    std::vector<uint8_t> buffer(16);
    uint32_t address = 0, sourcePort = 0, received = 0;
    socket.Receive(buffer.data(), 16, &address, &sourcePort, &received, 1000);
    EXPECT_EQ(received, 3u);
    EXPECT_EQ(address, peer.Address());
    EXPECT_EQ(sourcePort, peer.Port());
}

// A datagram larger than the buffer is an error, never a silently shortened success: 65 bytes into
// 64 give -1010, yet the received length reads 65. One byte less fits exactly and passes.
TEST_F(UdpCommTest, ADatagramArrivesWholeOrFails) {
    struct ROW {
        size_t sent;
        size_t capacity;
        int32_t code;
    };
    for (const ROW& row : {ROW{64, 64, 0}, ROW{65, 64, -1010}, ROW{548, 548, 0}, ROW{549, 548, -1010}}) {
        SCOPED_TRACE(row.sent);
        peer.SendTo(std::vector<uint8_t>(row.sent, 0x5A), HOST_LOOPBACK, port);
        std::vector<uint8_t> buffer(row.capacity);
        uint32_t received = 0;
        const OUTCOME outcome = ReceiveInto(buffer, received, 1000);
        EXPECT_EQ(outcome.code, row.code);
        // Also for a failure: the caller learns how long the lost datagram was.
        EXPECT_EQ(received, row.sent);
        if (row.code != 0) {
            // 90 is EMSGSIZE on Linux, the error for a datagram that does not fit.
            EXPECT_TRUE(HasMessage(outcome, "recvfrom() ,Failed Error Code = -1,nLastError = 90")) << outcome.what;
        }
    }
    // A failed datagram is gone; the socket carries on.
    peer.SendTo({7}, HOST_LOOPBACK, port);
    std::vector<uint8_t> buffer(4);
    uint32_t received = 0;
    EXPECT_EQ(ReceiveInto(buffer, received, 1000).code, 0);
    EXPECT_EQ(received, 1u);
}

TEST_F(UdpCommTest, ATimeOutOfZeroReturnsAtOnce) {
    std::vector<uint8_t> buffer(8);
    // Starts at 7 so that the 0 expected below proves that the time-out path writes the length.
    uint32_t received = 7;
    const OUTCOME outcome = ReceiveInto(buffer, received, 0);
    EXPECT_EQ(outcome.code, -1011);
    EXPECT_TRUE(HasMessage(outcome, "select() Timeout !"));
    EXPECT_EQ(received, 0u);
}

// The parameter checks run while the socket is open and the socket checks run with good
// parameters, so each message has a single possible cause.
TEST_F(UdpCommTest, ClosedSocketAndBadArguments) {
    std::vector<uint8_t> buffer(8);
    uint32_t address = 0, sourcePort = 0, received = 0;
    EXPECT_TRUE(HasMessage(Outcome([&] { socket.Send(nullptr, 4, peer.Address(), peer.Port(), nullptr); }),
                           "UDPComm::Send,Invilid Param !"));
    EXPECT_TRUE(HasMessage(Outcome([&] { socket.Receive(buffer.data(), 8, nullptr, &sourcePort, &received, 0); }),
                           "UDPComm::Receive,Invilid Param !"));
    socket.Close();
    // Closing twice must do no harm; TearDown closes the same socket a third time.
    socket.Close();
    // The null count pointer is not what is refused here: the message names the socket, not a
    // parameter.
    const OUTCOME send = Outcome([&] { socket.Send(buffer.data(), 4, peer.Address(), peer.Port(), nullptr); });
    EXPECT_EQ(send.code, -1001);
    EXPECT_TRUE(HasMessage(send, "UDPComm::Send,Invilid Socket !"));
    const OUTCOME receive = Outcome([&] { socket.Receive(buffer.data(), 8, &address, &sourcePort, &received, 0); });
    EXPECT_EQ(receive.code, -1001);
    EXPECT_TRUE(HasMessage(receive, "UDPComm::Receive,Invilid Socket !"));
}

TEST(UdpCommOpen, AnAddressNoAdapterHoldsFailsAndLeavesNoSocket) {
    CUdpComm socket;
    const uint32_t documentationAddress = 0xC0000201;  // 192.0.2.1, held by no adapter
    const OUTCOME open = Outcome([&] { socket.Open(documentationAddress, 0, false); });
    EXPECT_EQ(open.code, -1010);
    // 99 is EADDRNOTAVAIL on Linux.
    EXPECT_NE(open.what.find("socket error 99"), std::string::npos) << open.what;
    uint8_t byte = 0;
    // After the failed Open, Send must find no socket at all instead of using one that is half set
    // up.
    EXPECT_TRUE(HasMessage(Outcome([&] { socket.Send(&byte, 1, HOST_LOOPBACK, 9, nullptr); }),
                           "UDPComm::Send,Invilid Socket !"));
}

TEST(UdpCommOpen, SendsTheWholeDatagramAndCountsIt) {
    CLoopbackPeer peer(LoopbackAddress(10), 0);
    CUdpComm socket;
    socket.Open(HOST_LOOPBACK, 0, true);
    const std::vector<uint8_t> bytes(300, 0xA5);
    uint32_t sent = 0;
    socket.Send(bytes.data(), 300, peer.Address(), peer.Port(), &sent);
    EXPECT_EQ(sent, 300u);
    DATAGRAM datagram;
    // Stops the test here if nothing arrived, since the comparisons below would only look at an
    // empty datagram.
    ASSERT_TRUE(peer.Receive(datagram, 1000));
    EXPECT_EQ(datagram.bytes, bytes);
    EXPECT_EQ(datagram.address, HOST_LOOPBACK);  // the adapter's address, also when pinned to its interface
    socket.Close();
}

}  // namespace
