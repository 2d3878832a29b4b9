// The packet ring's size: what the adapter's full rate brings in the time it holds, within bounds.
#include <gtest/gtest.h>

#include <linux/if_packet.h>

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

}  // namespace
