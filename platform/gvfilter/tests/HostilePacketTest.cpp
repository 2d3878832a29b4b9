// Hostile GVSP in the middle of good blocks: each datagram is counted in its statistic, nothing
// is written outside the buffer, and the stream goes on with the next block.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "GvspCamera.h"

using namespace GvspTest;
using namespace ZvGvFilter;

namespace {

// One bad datagram, the moment it is sent, and the two results expected from it. Statistic is an
// index into the driver's counters.
struct HOSTILE_CASE {
    const char* Name;
    size_t Position;  // index in the block's packet order before which the datagram goes
    std::function<void(CCamera& camera, CCamera& stranger, const IMAGE_BLOCK& block)> Send;
    uint32_t Statistic;
    uint32_t Status;  // of the block it was sent into
};

// Appends filler to a bare header. The filler 0x3C differs from the guard byte 0xA5, so filler
// written into a guard area is noticed.
BYTES With(BYTES header, size_t payloadBytes) {
    header.resize(header.size() + payloadBytes, 0x3C);
    return header;
}

// The trailer comes before the last payload packet, so that packets past it meet an open block.
const std::vector<uint32_t> ORDER = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 10};

class Hostile : public ::testing::TestWithParam<HOSTILE_CASE> {};

// Sends block 7 with one bad datagram slipped in, then an untouched block 8. The first buffer
// shows what the datagram did to its own block, the second that the stream recovered.
TEST_P(Hostile, IsCountedAndTheStreamGoesOn) {
    const HOSTILE_CASE& c = GetParam();
    CCamera camera(CameraAddress(20));
    CCamera stranger(CameraAddress(21));
    CHostChannel host(camera.Address());
    camera.SendTo(host.Port());
    stranger.SendTo(host.Port());
    // Nothing in this test answers resend commands; each good packet is sent exactly once.
    host.SetParam(SC_PARAM_RESEND_MODE, 0);
    GUARDED_BUFFER first(1000), second(1000);
    host.Announce(first);
    host.Announce(second);
    host.Start();
    // The order of attaching matters: the checks below expect block 7 in first and block 8 in
    // second.
    host.Attach(first);
    host.Attach(second);

    IMAGE_BLOCK block;
    // The cases write this id into their raw headers, and OlderBlock uses 6, so they must change
    // together.
    block.BlockId = 7;
    block.MakeData();
    for (size_t i = 0; i < ORDER.size(); ++i) {
        // Position 5 falls after packets 0 to 4, so a forged packet 5 arrives before the real one,
        // while a second packet 3 is a repeat. Position 11 falls after the trailer, with packet 10
        // still to come.
        if (i == c.Position) c.Send(camera, stranger, block);
        camera.Packet(block, ORDER[i]);
    }
    IMAGE_BLOCK next = block;
    next.BlockId = 8;
    // Refills the copied data for block 8, so that bytes left over from block 7 would not match.
    next.MakeData();
    camera.Block(next);

    // Both requests must have completed before the records, guards and data are read.
    ASSERT_TRUE(host.Wait(first, 5000));
    ASSERT_TRUE(host.Wait(second, 5000));
    EXPECT_EQ(c.Status, host.Record(first).Status);
    EXPECT_EQ(0u, host.Record(second).Status);
    EXPECT_TRUE(first.GuardsIntact());
    EXPECT_TRUE(second.GuardsIntact());
    EXPECT_EQ(0, std::memcmp(second.Data(), next.Data.data(), next.Data.size()));
    const STATISTIC_RECORD statistics = host.Statistics();
    // Exactly one: the bad datagram is counted once, and none of the 24 good packets may touch the
    // same counter.
    EXPECT_EQ(1u, statistics.Counter[c.Statistic]);
    // Blocks 7 and 8 follow each other, so a gap here would mean that a bad datagram had upset the
    // block sequence.
    EXPECT_EQ(0u, statistics.Counter[STAT_MISSING_BLOCK_IDS]);
}

// Unless noted, the block must still finish with status 0, since its real packets all arrive. The
// two cases past the end differ in timing: id 12 comes once trailer 11 is known and leaves the
// status at 0, while id 5000 comes before the trailer, and its offset of 4999 * 100 = 499900 lies
// far outside the 1000-byte buffer, giving status 2.
INSTANTIATE_TEST_SUITE_P(
    Packets, Hostile,
    ::testing::Values(
        HOSTILE_CASE{"ShorterThanTheHeader", 5, [](CCamera& c, CCamera&, const IMAGE_BLOCK&) { c.Raw({0, 0, 0, 7}); },
                     STAT_SIZE_TOO_SMALL, 0},
        HOSTILE_CASE{"StatusNotZero", 5,
                     [](CCamera& c, CCamera&, const IMAGE_BLOCK&) { c.Raw(With(Header(0x800C, 7, 3, 5), 100)); },
                     STAT_STATUS_UNAVAILABLE, 0},
        HOSTILE_CASE{"ExtendedIdFlag", 5,
                     [](CCamera& c, CCamera&, const IMAGE_BLOCK&) { c.Raw(With(Header(0, 7, 0x83, 5), 100)); },
                     STAT_INVALID_HEADER1, 0},
        HOSTILE_CASE{"UnknownFormat", 5,
                     [](CCamera& c, CCamera&, const IMAGE_BLOCK&) { c.Raw(With(Header(0, 7, 7, 5), 100)); },
                     STAT_INVALID_HEADER1, 0},
        HOSTILE_CASE{"BlockIdZero", 5,
                     [](CCamera& c, CCamera&, const IMAGE_BLOCK&) { c.Raw(With(Header(0, 0, 3, 5), 100)); },
                     STAT_INVALID_HEADER1, 0},
        HOSTILE_CASE{"ImageLeaderTooShort", 0, [](CCamera& c, CCamera&, const IMAGE_BLOCK& b) { c.Leader(b, 20); },
                     STAT_INVALID_HEADER2, 0},
        HOSTILE_CASE{"LeaderWithPacketId", 5,
                     [](CCamera& c, CCamera&, const IMAGE_BLOCK&) { c.Raw(With(Header(0, 7, 1, 3), 36)); },
                     STAT_INVALID_HEADER2, 0},
        HOSTILE_CASE{"TrailerOfAnotherPayloadType", 5, [](CCamera& c, CCamera&, const IMAGE_BLOCK& b) { c.Trailer(b, 4); },
                     STAT_INVALID_HEADER2, 0},
        HOSTILE_CASE{"PacketPastTheTrailer", 11,
                     [](CCamera& c, CCamera&, const IMAGE_BLOCK&) { c.Raw(With(Header(0, 7, 3, 12), 100)); },
                     STAT_INVALID_HEADER2, 0},
        // Payload past the buffer's end: the block overflowed and is reported malformed.
        HOSTILE_CASE{"PacketPastTheBuffer", 5,
                     [](CCamera& c, CCamera&, const IMAGE_BLOCK&) { c.Raw(With(Header(0, 7, 3, 5000), 100)); },
                     STAT_INVALID_HEADER2, 2},
        HOSTILE_CASE{"PayloadLongerThanThePacketSize", 5,
                     [](CCamera& c, CCamera&, const IMAGE_BLOCK&) { c.Raw(With(Header(0, 7, 3, 5), 101)); },
                     STAT_INVALID_HEADER2, 0},
        HOSTILE_CASE{"LongerThanThePostedBuffers", 5,
                     [](CCamera& c, CCamera&, const IMAGE_BLOCK&) { c.Raw(With(Header(0, 7, 3, 5), 3000)); },
                     STAT_INVALID_HEADER2, 0},
        HOSTILE_CASE{"OlderBlock", 5,
                     [](CCamera& c, CCamera&, const IMAGE_BLOCK&) { c.Raw(With(Header(0, 6, 3, 5), 100)); },
                     STAT_BLOCK_OUT_OF_DATE, 0},
        HOSTILE_CASE{"RepeatedPacket", 5, [](CCamera& c, CCamera&, const IMAGE_BLOCK& b) { c.Packet(b, 3); },
                     STAT_DUPLICATE, 0},
        HOSTILE_CASE{"AnotherAddress", 5, [](CCamera&, CCamera& s, const IMAGE_BLOCK& b) { s.Packet(b, 5); },
                     STAT_UNEXPECTED_PACKETS, 0}),
    [](const ::testing::TestParamInfo<HOSTILE_CASE>& info) { return std::string(info.param.Name); });

}  // namespace
