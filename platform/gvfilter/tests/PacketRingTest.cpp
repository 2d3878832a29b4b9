// The packet ring's size: what the adapter's full rate brings in the time it holds, within bounds;
// and its trailer signal, on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "GvspCamera.h"
#include "PacketRing.h"

using namespace ZvGvFilter;

namespace {

struct RING_CASE {
    const char* Name;
    uint64_t LinkMbps;
    uint32_t PacketSize;
    size_t Blocks;
};

class RingSize : public ::testing::TestWithParam<RING_CASE> {};

// 1 MiB blocks; a frame holds the packet and 192 bytes, rounded up.
TEST_P(RingSize, HoldsFiftyMillisecondsOfTheLink) {
    const RING_CASE& c = GetParam();
    const size_t frameBytes = TPACKET_ALIGN(c.PacketSize + 192);
    EXPECT_EQ(c.Blocks, CPacketRing::BlocksFor(c.LinkMbps, c.PacketSize, frameBytes));
}

INSTANTIATE_TEST_SUITE_P(Links, RingSize,
                         ::testing::Values(RING_CASE{"Gigabit1500", 1000, 1500, 7},           // 4053 frames of 1696 bytes
                                           RING_CASE{"TenGigabit8192", 10000, 8192, 61},      // 7590 of 8384
                                           RING_CASE{"TenGigabit1500", 10000, 1500, 66},      // 40531 of 1696
                                           RING_CASE{"SlowLinkGetsTheFloor", 100, 1500, 4},
                                           RING_CASE{"FastLinkGetsTheCeiling", 100000, 8192, 128}),
                         [](const ::testing::TestParamInfo<RING_CASE>& info) { return info.param.Name; });

// A UDP socket on 127.0.0.1 at a port of the system's choice, closed with the fixture.
class CLoopbackSocket {
public:
    CLoopbackSocket() : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~CLoopbackSocket() { close(m_fd); }
    CLoopbackSocket(const CLoopbackSocket&) = delete;
    CLoopbackSocket& operator=(const CLoopbackSocket&) = delete;
    int Fd() const { return m_fd; }
    uint16_t Port() const { return m_port; }

private:
    int m_fd;
    uint16_t m_port = 0;
};

bool Readable(int fd, int timeoutMs) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, timeoutMs) == 1;
}

struct SIGNAL_CASE {
    const char* Name;
    uint8_t Format;       // the GVSP packet format
    bool ToStreamPort;    // else to another socket's port
    bool Signals;
};

class TrailerSignal : public ::testing::TestWithParam<SIGNAL_CASE> {};

// The receive thread pauses while a block flows and relies on the signal to take its trailer at
// once: it must come for the stream's trailers and for nothing else, and clear when taken.
TEST_P(TrailerSignal, TurnsReadableForTheStreamsTrailersAlone) {
    const SIGNAL_CASE& c = GetParam();
    CLoopbackSocket stream, other;
    GvspTest::CCamera camera(GvspTest::CameraAddress(1));
    CPacketRing ring;
    if (!ring.Open(stream.Fd(), INADDR_LOOPBACK, stream.Port(), 1500)) GTEST_SKIP() << "this process may not open a packet ring";
    camera.SendTo(c.ToStreamPort ? stream.Port() : other.Port());
    GvspTest::BYTES packet = GvspTest::Header(0, 7, c.Format, 1);
    packet.resize(16);
    camera.Raw(packet);
    // The datagram has arrived before the signal is looked at.
    ASSERT_TRUE(Readable(c.ToStreamPort ? ring.Descriptor() : other.Fd(), 5000));
    // A wrong signal would come with the datagram: the wait only gives a broken filter time to show.
    EXPECT_EQ(c.Signals, Readable(ring.TrailerSignal(), c.Signals ? 5000 : 50));
    ring.ClearTrailerSignal();
    EXPECT_FALSE(Readable(ring.TrailerSignal(), 0));
    CPacketRing::DATAGRAM datagram;
    EXPECT_EQ(c.ToStreamPort, ring.Peek(datagram));
}

INSTANTIATE_TEST_SUITE_P(Packets, TrailerSignal,
                         ::testing::Values(SIGNAL_CASE{"Trailer", 2, true, true}, SIGNAL_CASE{"Leader", 1, true, false},
                                           SIGNAL_CASE{"Payload", 3, true, false},
                                           SIGNAL_CASE{"TrailerToAnotherPort", 2, false, false}),
                         [](const ::testing::TestParamInfo<SIGNAL_CASE>& info) { return info.param.Name; });

// A stream socket of another network namespace: the ring would see this namespace's adapters
// and never its packets, so the stream keeps reading its socket.
TEST(PacketRingNamespace, IsRefusedForAStreamSocketOfAnotherNamespace) {
    if (geteuid() != 0) GTEST_SKIP() << "a network namespace of its own needs root";
    int elsewhere = -1;
    std::thread([&] {
        if (unshare(CLONE_NEWNET) == 0) elsewhere = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }).join();
    ASSERT_GE(elsewhere, 0);
    CLoopbackSocket here;
    CPacketRing ring;
    if (!ring.Open(here.Fd(), INADDR_LOOPBACK, here.Port(), 1500)) GTEST_SKIP() << "this process may not open a packet ring";
    ring.Close();
    EXPECT_FALSE(ring.Open(elsewhere, INADDR_LOOPBACK, here.Port(), 1500));
    close(elsewhere);
}

}  // namespace
