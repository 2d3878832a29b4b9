// The simulated GigE camera's stream and message channels on loopback: GVSP packet layout,
// chunk mode, loss and resend, the resend memory, pacing to the link and GevSCPD, a second stream
// channel; events with acknowledges and resends.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "CameraAccess.h"
#include "GvcpTestHost.h"
#include "GvcpWire.h"
#include "GvspStreamer.h"
#include "sim/GigESim.h"

using namespace ZvSim;
using namespace ZvSimTest;
using namespace ZvGigETest;

namespace {

constexpr uint32_t PACKET_PAYLOAD = 1000;

struct PACKET {
    uint16_t Status;
    uint16_t BlockId;
    uint8_t Format;
    uint32_t PacketId;
    BYTES Body;
};

PACKET Parse(const DATAGRAM& datagram) {
    const BYTES& b = datagram.Bytes;
    EXPECT_GE(b.size(), 8u);
    return {Be16(b.data()), Be16(b.data() + 2), uint8_t(b[4] & 0x0F), Be32(b.data() + 4) & 0xFFFFFF,
            BYTES(b.begin() + 8, b.end())};
}

class GigESimChannels : public ::testing::Test {
protected:
    GigESimChannels() { MakeCamera(1); }
    void MakeCamera(uint32_t streamChannels, uint32_t sensorSide = 64, uint32_t linkSpeedMbps = GIGE_LINK_1G) {
        camera.reset();
        GIGE_CAMERA_CONFIG config;
        config.Address = Ip("127.0.0.3");
        config.GvcpPort = 0;
        config.Identity.SensorWidth = sensorSide;
        config.Identity.SensorHeight = sensorSide;
        config.StreamChannels = streamChannels;
        config.LinkSpeedMbps = linkSpeedMbps;
        camera = std::make_unique<CGigESimCamera>(config);
    }
    uint16_t WriteStatus(uint32_t address, uint32_t value) {
        const auto ack = control.Ask(WriteRegCmd(++id, {{address, value}}), camera->Address(), camera->GvcpPort());
        return ack ? ack->Status() : 0xFFFF;
    }
    void Write(uint32_t address, uint32_t value) { ASSERT_EQ(0, WriteStatus(address, value)) << std::hex << address; }
    void OpenStream(uint32_t packetSize = PACKET_PAYLOAD + 36) { OpenStreamTo(receiver, packetSize); }
    void OpenStreamTo(const CHost& host, uint32_t packetSize) {
        Write(GevReg::SCPS0, packetSize);
        Write(GevReg::SCDA0, host.Address());
        Write(GevReg::SCP0, host.Port());
    }
    void Start(uint32_t mode, double rate = 200) {
        CSimCamera& model = camera->Camera();
        ASSERT_EQ(WriteU32(model, Reg::ACQUISITION_MODE, mode), 0);
        ASSERT_EQ(WriteU32(model, Reg::ACQUISITION_FRAME_RATE_ENABLE, 1), 0);
        ASSERT_EQ(WriteDouble(model, Reg::ACQUISITION_FRAME_RATE, rate), 0);
        ASSERT_EQ(Execute(model, Reg::ACQUISITION_START), 0);
    }
    // The packets of the blocks that arrive until the stream is quiet, by block.
    std::map<uint16_t, std::vector<PACKET>> Blocks(int quietMs = 300) { return BlocksAt(receiver, quietMs); }
    std::map<uint16_t, std::vector<PACKET>> BlocksAt(const CHost& host, int quietMs = 300) {
        std::map<uint16_t, std::vector<PACKET>> blocks;
        for (const DATAGRAM& datagram : host.Collect(quietMs)) {
            EXPECT_EQ(datagram.From, camera->Address());
            const PACKET packet = Parse(datagram);
            blocks[packet.BlockId].push_back(packet);
        }
        return blocks;
    }
    void Resend(uint16_t block, uint32_t first, uint32_t last, uint16_t channel = 0) {
        BYTES payload;
        Add16(payload, channel);
        Add16(payload, block);
        Add32(payload, first);
        Add32(payload, last);
        control.Send(Command(0x0040, ++id, payload, 0), camera->Address(), camera->GvcpPort());
    }

    std::unique_ptr<CGigESimCamera> camera;
    CHost control{Ip("127.0.0.1")};
    CHost receiver{Ip("127.0.0.1")};
    uint16_t id = 1;
};

}  // namespace

// Channel n's registers lie at +0x40·n and exist only up to the channel count.
TEST_F(GigESimChannels, StreamChannelRegistersUpToTheCount) {
    struct CASE {
        uint32_t Channels, Address;
        uint16_t Status;
    };
    for (const CASE& c : {CASE{1, GevReg::SCP0, 0}, CASE{1, GevReg::SCP0 + 0x40, Gvcp::STATUS_INVALID_ADDRESS},
                          CASE{2, GevReg::SCP0 + 0x40, 0}, CASE{2, GevReg::SCDA0 + 0x40, 0},
                          CASE{2, GevReg::SCPS0 + 0x40, 0}, CASE{2, GevReg::SCP0 + 0x80, Gvcp::STATUS_INVALID_ADDRESS},
                          CASE{4, GevReg::SCPD0 + 0xC0, 0}}) {
        MakeCamera(c.Channels);
        EXPECT_EQ(c.Status, WriteStatus(c.Address, c.Address == GevReg::SCPS0 + 0x40 ? 576 : 1))
            << c.Channels << " channels, " << std::hex << c.Address;
    }
    MakeCamera(2);
    EXPECT_EQ(Gvcp::STATUS_INVALID_PARAMETER, WriteStatus(GevReg::SCPS0 + 0x40, 20)) << "too small a packet";
}

// Both open channels get every frame, each cut to its own packet size, and a resend asked for on
// channel 1 comes on channel 1.
TEST_F(GigESimChannels, SecondChannelGetsTheFramesCutToItsPacketSize) {
    MakeCamera(2);
    CHost second{Ip("127.0.0.1")};
    OpenStream();
    Write(GevReg::SCPS0 + 0x40, 500 + 36);
    Write(GevReg::SCDA0 + 0x40, second.Address());
    Write(GevReg::SCP0 + 0x40, second.Port());
    Start(1);
    const auto first = Blocks();
    const auto other = BlocksAt(second);
    ASSERT_EQ(1u, first.size());
    ASSERT_EQ(1u, other.size());
    EXPECT_EQ(first.begin()->first, other.begin()->first);
    const uint32_t payload = 64 * 64;
    const std::vector<PACKET>& packets = other.begin()->second;
    ASSERT_EQ((payload + 499) / 500 + 2, packets.size());
    BYTES image[2];
    for (const PACKET& packet : first.begin()->second)
        if (packet.Format == 3) image[0].insert(image[0].end(), packet.Body.begin(), packet.Body.end());
    for (const PACKET& packet : packets)
        if (packet.Format == 3) {
            EXPECT_LE(packet.Body.size(), 500u);
            image[1].insert(image[1].end(), packet.Body.begin(), packet.Body.end());
        }
    EXPECT_EQ(payload, image[1].size());
    EXPECT_EQ(image[0], image[1]);

    Resend(other.begin()->first, 2, 3, 1);
    const auto resent = BlocksAt(second);
    ASSERT_EQ(1u, resent.size());
    ASSERT_EQ(2u, resent.begin()->second.size());
    EXPECT_EQ(packets[2].Body, resent.begin()->second[0].Body);
    EXPECT_TRUE(Blocks(100).empty()) << "nothing on channel 0";
}

TEST_F(GigESimChannels, BlockIsLeaderPayloadTrailer) {
    OpenStream();
    Start(1);  // single frame
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    const auto& [blockId, packets] = *blocks.begin();
    EXPECT_EQ(blockId, 1u);
    const uint32_t payload = 64 * 64;
    const uint32_t count = (payload + PACKET_PAYLOAD - 1) / PACKET_PAYLOAD;
    ASSERT_EQ(packets.size(), count + 2);
    const PACKET& leader = packets.front();
    EXPECT_EQ(leader.Format, 1);
    EXPECT_EQ(leader.PacketId, 0u);
    ASSERT_EQ(leader.Body.size(), 36u);
    EXPECT_EQ(Be16(leader.Body.data() + 2), 1u) << "image payload type";
    EXPECT_EQ(Be32(leader.Body.data() + 12), camera->Camera().PixelFormat());
    EXPECT_EQ(Be32(leader.Body.data() + 16), 64u);
    EXPECT_EQ(Be32(leader.Body.data() + 20), 64u);
    BYTES image;
    for (uint32_t i = 1; i <= count; ++i) {
        EXPECT_EQ(packets[i].Format, 3);
        EXPECT_EQ(packets[i].PacketId, i);
        EXPECT_EQ(packets[i].Body.size(), std::min(PACKET_PAYLOAD, payload - (i - 1) * PACKET_PAYLOAD));
        image.insert(image.end(), packets[i].Body.begin(), packets[i].Body.end());
    }
    ASSERT_EQ(image.size(), payload);
    EXPECT_EQ(uint32_t(image[0] | image[1] << 8 | image[2] << 16 | image[3] << 24), 1u) << "the model's frame number";
    const PACKET& trailer = packets.back();
    EXPECT_EQ(trailer.Format, 2);
    EXPECT_EQ(trailer.PacketId, count + 1);
    ASSERT_EQ(trailer.Body.size(), 8u);
    EXPECT_EQ(Be16(trailer.Body.data() + 2), 1u);
    EXPECT_EQ(Be32(trailer.Body.data() + 4), 64u) << "delivered lines";
}

TEST_F(GigESimChannels, ChunkModeSendsPayloadTypeFourWithBigEndianTags) {
    CSimCamera& model = camera->Camera();
    ASSERT_EQ(WriteU32(model, Reg::CHUNK_MODE_ACTIVE, 1), 0);
    ASSERT_EQ(WriteU32(model, Reg::CHUNK_SELECTOR, CHUNK_ID_TIMESTAMP), 0);
    ASSERT_EQ(WriteU32(model, Reg::CHUNK_ENABLE, 1), 0);
    const uint64_t payload = model.PayloadSize();
    OpenStream();
    Start(1);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    const auto& packets = blocks.begin()->second;
    ASSERT_GE(packets.size(), 3u);
    ASSERT_EQ(packets.front().Body.size(), 12u) << "a chunk leader carries type and timestamp";
    EXPECT_EQ(Be16(packets.front().Body.data() + 2), 4u);
    BYTES data;
    for (size_t i = 1; i + 1 < packets.size(); ++i)
        data.insert(data.end(), packets[i].Body.begin(), packets[i].Body.end());
    ASSERT_EQ(data.size(), payload);
    EXPECT_EQ(Be32(packets.back().Body.data() + 4), payload) << "trailer: chunk payload length";
    // The last tag (id, length) is big-endian and walks back to the start.
    size_t end = data.size();
    std::vector<uint32_t> ids;
    while (end >= 8) {
        const uint32_t chunkId = Be32(data.data() + end - 8);
        const uint32_t length = Be32(data.data() + end - 4);
        ASSERT_LE(uint64_t(length) + 8, end);
        ids.push_back(chunkId);
        end -= length + 8;
    }
    EXPECT_EQ(end, 0u);
    EXPECT_NE(std::find(ids.begin(), ids.end(), uint32_t(CHUNK_ID_TIMESTAMP)), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), uint32_t(CHUNK_ID_IMAGE)), ids.end());
}

TEST_F(GigESimChannels, LostPacketsComeBackOnResendUnlessIgnored) {
    OpenStream();
    camera->DropStreamPackets({2, 3});
    Start(1);
    auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    const uint16_t block = blocks.begin()->first;
    std::vector<uint32_t> ids;
    for (const PACKET& packet : blocks.begin()->second) ids.push_back(packet.PacketId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 4, 5, 6}));

    Resend(block, 2, 3);
    blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[block].size(), 2u);
    EXPECT_EQ(blocks[block][0].PacketId, 2u);
    EXPECT_EQ(blocks[block][1].PacketId, 3u);
    EXPECT_EQ(blocks[block][0].Body.size(), PACKET_PAYLOAD);
    EXPECT_EQ(camera->PacketsResent(), 2u);

    // A range past the block's end is cut.
    Resend(block, 5, 0xFFFFFF);
    blocks = Blocks();
    ASSERT_EQ(blocks[block].size(), 2u);
    EXPECT_EQ(blocks[block][1].Format, 2);

    // A block the camera does not hold: each packet asked for is answered, header only, with the
    // status "packet unavailable".
    const uint16_t unknown = uint16_t(block + 7);
    Resend(unknown, 0, 3);
    blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_EQ(blocks[unknown].size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(blocks[unknown][i].Status, Gvcp::STATUS_PACKET_UNAVAILABLE);
        EXPECT_EQ(blocks[unknown][i].PacketId, i);
        EXPECT_TRUE(blocks[unknown][i].Body.empty());
    }

    camera->IgnoreResends(true);
    Resend(block, 1, 1);
    EXPECT_TRUE(Blocks(150).empty());
    EXPECT_EQ(camera->ResendRequests(), 4u);
}

TEST_F(GigESimChannels, LossRatioKeepsLeaderAndTrailer) {
    OpenStream();
    camera->SetStreamLoss(1.0);
    Start(1);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    const auto& packets = blocks.begin()->second;
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].Format, 1);
    EXPECT_EQ(packets[1].Format, 2);
}

TEST_F(GigESimChannels, ContinuousBlocksCountFromOneAndStopWithTheChannel) {
    OpenStream(8000);
    Start(0, 500);
    ASSERT_TRUE(WaitFor([&] { return receiver.Receive(100).has_value(); }));
    Write(GevReg::SCP0, 0);
    const auto blocks = Blocks();
    ASSERT_GE(blocks.size(), 1u);
    uint16_t expected = blocks.begin()->first;
    EXPECT_LE(expected, 2u);
    for (const auto& [blockId, packets] : blocks) EXPECT_EQ(blockId, expected++);
    EXPECT_TRUE(Blocks(200).empty()) << "closed channel, nothing more";
}

// The camera keeps about the last second of frames for resends, far more than the last few; a
// request for a block older than that is answered "packet unavailable".
TEST_F(GigESimChannels, ResendsReachBackAboutASecond) {
    constexpr uint16_t LAST_BLOCK = 150;  // 1.5 s at 100 frames/s: the frame clock is never early
    OpenStream();
    Start(0, 100);
    std::map<uint16_t, std::map<uint32_t, BYTES>> sent;
    while (sent.empty() || sent.rbegin()->first < LAST_BLOCK) {
        const auto datagram = receiver.Receive(2000);
        ASSERT_TRUE(datagram) << "the stream stopped";
        const PACKET packet = Parse(*datagram);
        sent[packet.BlockId][packet.PacketId] = packet.Body;
    }
    ASSERT_EQ(Execute(camera->Camera(), Reg::ACQUISITION_STOP), 0);
    // The camera's newest block: a reader on a busy host lags it by many.
    for (const auto& [blockId, packets] : Blocks())
        for (const PACKET& packet : packets) sent[blockId][packet.PacketId] = packet.Body;
    const uint16_t held = uint16_t(sent.rbegin()->first - 20);
    ASSERT_TRUE(sent[held].count(1) && sent[held].count(2));
    Resend(held, 1, 2);
    auto blocks = Blocks();
    ASSERT_EQ(blocks[held].size(), 2u);
    EXPECT_EQ(blocks[held][0].Body, sent[held][1]);
    EXPECT_EQ(blocks[held][1].Body, sent[held][2]);

    Resend(1, 1, 2);
    blocks = Blocks();
    ASSERT_EQ(blocks[1].size(), 2u);
    for (const PACKET& packet : blocks[1]) {
        EXPECT_EQ(packet.Status, Gvcp::STATUS_PACKET_UNAVAILABLE);
        EXPECT_TRUE(packet.Body.empty());
    }
}

namespace {

struct PACING_CASE {
    uint32_t LinkMbps;
    uint32_t DelayTicks;  // GevSCPD; the camera's ticks are nanoseconds
    uint32_t Side;        // of the Mono8 frame
    uint32_t PacketSize;
};

// Nanoseconds an Ethernet link holds a datagram of this many bytes (IP header on): the frame with
// its header and check sum, at least 64 bytes, then preamble and the gap.
int64_t LinkNs(size_t datagramBytes, uint32_t mbps) {
    if (mbps == 0) return 0;
    const size_t frame = std::max<size_t>(datagramBytes + 18, 64) + 20;
    return int64_t(frame * 8 * 1000 / mbps);
}

}  // namespace

// Packets leave no faster than the link and GevSCPD let them: each frame takes at least the link
// time (and delay) of its packets before the last, from its first packet to its last, less what the
// camera may put out ahead of the link (a look-ahead at either end, and as much made up after a late
// wake-up) and RECEIVE_SLACK_NS for a first packet whose receive time stamp came late on a busy
// machine. A busy machine otherwise only spreads the
// packets, so it cannot hide a camera that sends a frame faster; packets lost on the way only
// weaken the bound.
TEST_F(GigESimChannels, PacketsLeaveNoFasterThanTheLinkAndTheDelay) {
    constexpr int64_t RECEIVE_SLACK_NS = 3000000;
    constexpr size_t FRAMES = 3;
    constexpr int STOPPED_MS = 20000;  // a sanitizer build takes seconds to make a 4096x4096 frame
    for (const PACING_CASE& c : {PACING_CASE{GIGE_LINK_1G, 0, 2048, 1500}, PACING_CASE{GIGE_LINK_10G, 0, 4096, 9000},
                                 PACING_CASE{GIGE_LINK_1G, 500000, 256, 1500},
                                 PACING_CASE{GIGE_UNPACED, 3000000, 64, 1500}}) {
        SCOPED_TRACE(::testing::Message() << c.LinkMbps << " Mbit/s, GevSCPD " << c.DelayTicks);
        MakeCamera(1, c.Side, c.LinkMbps);
        // A receiver for this case alone: a busy machine can hold the previous camera's last packets
        // back past any quiet time, and they would count in this case's frames.
        const CHost caseReceiver{Ip("127.0.0.1")};
        OpenStreamTo(caseReceiver, c.PacketSize);
        Write(GevReg::SCPD0, c.DelayTicks);
        ASSERT_EQ(WriteU32(camera->Camera(), Reg::ACQUISITION_MODE, 0), 0);
        ASSERT_EQ(Execute(camera->Camera(), Reg::ACQUISITION_START), 0);
        struct FRAME {
            int64_t First = 0, Last = 0, Longest = 0;
            int64_t Link = 0, LastCost = 0;  // Link - LastCost: the time before the last packet
        };
        std::map<uint16_t, FRAME> frames;
        while (frames.size() <= FRAMES) {  // the last one begun is not whole yet
            const auto datagram = caseReceiver.Receive(STOPPED_MS);
            ASSERT_TRUE(datagram) << "the stream stopped";
            const PACKET packet = Parse(*datagram);
            const int64_t cost = LinkNs(datagram->Bytes.size() + 28, c.LinkMbps) + c.DelayTicks;
            FRAME& frame = frames[packet.BlockId];
            if (frame.First == 0) frame.First = datagram->ArrivalNs;
            frame.Last = datagram->ArrivalNs;
            frame.Link += cost;
            frame.LastCost = cost;
            frame.Longest = std::max(frame.Longest, cost);
        }
        Write(GevReg::SCP0, 0);
        ASSERT_EQ(Execute(camera->Camera(), Reg::ACQUISITION_STOP), 0);
        camera.reset();  // before its receiver closes, so that no later case's can get its packets
        frames.erase(std::prev(frames.end()));
        for (const auto& [blockId, frame] : frames)
            EXPECT_GE(frame.Last - frame.First,
                      frame.Link - frame.LastCost - int64_t(3 * CGvspStreamer::LINK_LOOKAHEAD_NS) - frame.Longest -
                          RECEIVE_SLACK_NS)
                << "block " << blockId;
    }
}

namespace {

class GigESimMessages : public GigESimChannels {
protected:
    void OpenMessages(uint32_t timeoutMs, uint32_t resends) {
        Write(GevReg::MCTT, timeoutMs);
        Write(GevReg::MCRC, resends);
        Write(GevReg::MCDA, events.Address());
        Write(GevReg::MCP, events.Port());
        CSimCamera& model = camera->Camera();
        ASSERT_EQ(WriteU32(model, Reg::EVENT_SELECTOR, EVENT_ID_EXPOSURE_END), 0);
        ASSERT_EQ(WriteU32(model, Reg::EVENT_NOTIFICATION, 1), 0);
    }
    void Acknowledge(const DATAGRAM& message, const CHost& from) {
        BYTES ack;
        Add16(ack, 0);
        Add16(ack, uint16_t(Be16(message.Bytes.data() + 2) + 1));
        Add16(ack, 0);
        Add16(ack, Be16(message.Bytes.data() + 6));
        from.Send(ack, message.From, message.Port);
    }
    CHost events{Ip("127.0.0.1")};
};

}  // namespace

TEST_F(GigESimMessages, EventIsResentUntilAcknowledged) {
    OpenMessages(100, 2);
    Start(1);
    const auto first = events.Receive(2000);
    ASSERT_TRUE(first);
    const BYTES& m = first->Bytes;
    ASSERT_EQ(m.size(), 24u);
    EXPECT_EQ(m[0], 0x42);
    EXPECT_EQ(m[1] & 1, 1) << "acknowledge required";
    EXPECT_EQ(Be16(m.data() + 2), 0x00C0);
    EXPECT_EQ(Be16(m.data() + 4), 16u);
    EXPECT_NE(Be16(m.data() + 6), 0u);
    EXPECT_EQ(Be16(m.data() + 10), uint16_t(EVENT_ID_EXPOSURE_END));
    EXPECT_EQ(Be16(m.data() + 14), 1u) << "block id of the frame";
    EXPECT_EQ(first->From, camera->Address());
    EXPECT_NE(first->Port, GVCP_PORT);
    // Not acknowledged: twice more, same id, MCTT apart; then given up.
    const auto again = events.Collect(400);
    ASSERT_EQ(again.size(), 2u);
    for (const DATAGRAM& d : again) EXPECT_EQ(d.Bytes, m);
    EXPECT_EQ(camera->EventAcknowledges(), 0u);

    // Acknowledged, but from another address: not taken. A long MCTT leaves the test's own
    // acknowledge time to arrive before any further resend.
    Write(GevReg::MCTT, 1500);
    CHost stranger(Ip("127.0.0.9"));
    Start(1);
    const auto second = events.Receive(2000);
    ASSERT_TRUE(second);
    Acknowledge(*second, stranger);
    const auto resent = events.Receive(3000);
    ASSERT_TRUE(resent);
    EXPECT_EQ(resent->AckId(), second->AckId());
    Acknowledge(*resent, events);
    EXPECT_TRUE(WaitFor([&] { return camera->EventAcknowledges() == 1; }));
    EXPECT_FALSE(events.Receive(300)) << "acknowledged, not sent again";
}

TEST_F(GigESimMessages, QueuedEventsShareOneMessage) {
    OpenMessages(300, 1);
    Start(0, 100);
    // The first message waits unacknowledged for 600 ms; meanwhile about 60 frames end.
    const auto first = events.Receive(2000);
    ASSERT_TRUE(first);
    const auto more = events.Collect(700, 2000);
    Execute(camera->Camera(), Reg::ACQUISITION_STOP);
    size_t largest = 0;
    for (const DATAGRAM& d : more) {
        ASSERT_GE(d.Bytes.size(), 24u);
        EXPECT_EQ((d.Bytes.size() - 8) % 16, 0u);
        EXPECT_EQ(Be16(d.Bytes.data() + 4) + 8u, d.Bytes.size());
        largest = std::max(largest, d.Bytes.size());
    }
    EXPECT_GT(largest, 24u);
    EXPECT_LE(largest, 548u);
}

TEST_F(GigESimMessages, EventDataCarriesTheFrameId) {
    camera->SetEventMessage(EVENT_MESSAGE::EventData);
    OpenMessages(500, 0);
    Start(1);
    const auto message = events.Receive(2000);
    ASSERT_TRUE(message);
    const BYTES& m = message->Bytes;
    ASSERT_EQ(m.size(), 8u + 16u + 8u);
    EXPECT_EQ(Be16(m.data() + 2), 0x00C2);
    EXPECT_EQ(Be16(m.data() + 4), 24u);
    EXPECT_EQ(m[24], 1) << "frame id 1, little-endian as the model keeps it";
    Acknowledge(*message, events);
    EXPECT_TRUE(WaitFor([&] { return camera->EventAcknowledges() == 1; }));
}

// Block ids on the wire: 16 bits from 1, after 65535 comes 1 again; stream and events agree.
TEST(GvspBlockId, WrapsFrom65535ToOne) {
    const std::pair<uint64_t, uint16_t> rows[] = {
        {1, 1}, {2, 2}, {65535, 65535}, {65536, 1}, {65537, 2}, {131070, 65535}, {131071, 1}, {0, 0}};
    for (const auto& [model, wire] : rows) EXPECT_EQ(Gvsp::BlockId(model), wire) << model;
}
