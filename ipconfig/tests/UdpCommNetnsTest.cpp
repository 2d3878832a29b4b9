// The tool's UDP socket inside a test namespace: the source address its datagrams carry.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "NetNamespace.h"
#include "ToolNetwork.h"
#include "UdpComm.h"

using namespace GenICam::Client;

namespace {

constexpr uint16_t PEER_PORT = 3957;  // inside the camera namespace made here

// A broadcast socket is pinned to the adapter's interface and bound to the wildcard address; its
// datagrams must still leave with the address it was opened on, also when that is not the
// interface's first address.
TEST(ToolUdpCommTest, DatagramsLeaveWithTheAddressTheSocketWasOpenedOn) {
    ZV_REQUIRE_NETNS();
    ZvTest::CNetnsPair pair;
    pair.AddAddress(pair.HostNamespace(), pair.HostInterface(), "192.168.77.50/24");
    CUdpComm peer;
    pair.RunIn(pair.CameraNamespace(), [&] { peer.Open(0, PEER_PORT, false); });
    CUdpCommCloser peerCloser(peer);
    const struct {
        const char* Local;
        bool Broadcast;
        const char* Destination;
    } rows[] = {
        {"192.168.77.1", true, "255.255.255.255"},
        {"192.168.77.50", true, "255.255.255.255"},
        {"192.168.77.50", true, "192.168.77.2"},
        {"192.168.77.50", false, "192.168.77.2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.Local) + " to " + row.Destination);
        pair.RunIn(pair.HostNamespace(), [&] {
            CUdpComm socket;
            CUdpCommCloser closer(socket);
            socket.Open(ZvTest::Address(row.Local), 0, row.Broadcast);
            const uint8_t bytes[3] = {1, 2, 3};
            uint32_t sent = 0;
            socket.Send(bytes, sizeof(bytes), ZvTest::Address(row.Destination), PEER_PORT, &sent);
            EXPECT_EQ(sent, 3u);
        });
        uint8_t buffer[16];
        uint32_t source = 0, received = 0;
        uint16_t sourcePort = 0;
        peer.Receive(buffer, sizeof(buffer), &source, &sourcePort, &received, 2000);
        EXPECT_EQ(received, 3u);
        EXPECT_EQ(source, ZvTest::Address(row.Local));
    }
}

}  // namespace
