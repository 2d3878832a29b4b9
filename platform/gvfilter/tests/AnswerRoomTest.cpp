// Resend requests without a packet ring, where the answers share the stream's small receive queue:
// the assembler fed by hand, at times the test chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

#include "BlockAssembler.h"
#include "GvspCamera.h"

using namespace ZvGvFilter;
using GvspTest::IMAGE_BLOCK;

namespace {

constexpr uint32_t PAYLOAD = 100;
constexpr uint64_t CHARGE = 2 * (PAYLOAD + GVSP_PACKET_OVERHEAD);  // one answer in the queue

struct ASK {
    uint16_t BlockId;
    uint32_t First, Last;
    bool operator==(const ASK& other) const {
        return BlockId == other.BlockId && First == other.First && Last == other.Last;
    }
};

std::ostream& operator<<(std::ostream& out, const ASK& ask) {
    return out << "block " << ask.BlockId << " packets " << ask.First << ".." << ask.Last;
}

class AnswerRoom : public ::testing::Test, public IAssemblerSink {
protected:
    void SetUp() override {
        settings.Value[SC_PARAM_PACKET_SIZE] = PAYLOAD + GVSP_PACKET_OVERHEAD;
        assembler.Configure(settings);
        for (auto& memory : memories) memory.resize(1000);
        for (size_t i = 0; i < BUFFERS; ++i) {
            buffers[i].Base = memories[i].data();
            buffers[i].Size = uint32_t(memories[i].size());
            buffers[i].Overlapped = reinterpret_cast<OVERLAPPED*>(1);
            assembler.Attach(buffers[i]);
        }
    }
    void Deliver(DRIVER_BUFFER& buffer) override { delivered.push_back(&buffer); }
    void AskResend(uint16_t blockId, uint32_t first, uint32_t last) override { asks.push_back({blockId, first, last}); }

    static IMAGE_BLOCK Block(uint16_t id) {
        IMAGE_BLOCK block;
        block.BlockId = id;
        block.MakeData();
        return block;
    }
    // The packets as the kernel lands them: the header, then the posted slot and spill.
    void Send(const IMAGE_BLOCK& block, const std::vector<uint32_t>& ids, uint64_t nowMs) {
        for (const uint32_t id : ids) {
            const GvspTest::BYTES datagram = GvspTest::Datagram(block, id);
            assembler.PlanBatch(1);
            std::memcpy(assembler.Header(0), datagram.data(), GVSP_HEADER_SIZE);
            const LANDING& landing = assembler.Landing(0);
            const size_t body = datagram.size() - GVSP_HEADER_SIZE;
            const size_t inSlot = std::min<size_t>(body, landing.SlotLength);
            // A landing place the packet does not reach may have no memory at all.
            if (inSlot) std::memcpy(landing.Slot, datagram.data() + GVSP_HEADER_SIZE, inSlot);
            if (body > inSlot) std::memcpy(landing.Spill, datagram.data() + GVSP_HEADER_SIZE + inSlot, body - inSlot);
            assembler.Landed(0, datagram.size(), false, true, nowMs);
        }
    }
    // Every packet id of the block but those given.
    static std::vector<uint32_t> AllBut(const IMAGE_BLOCK& block, const std::vector<uint32_t>& lost) {
        std::vector<uint32_t> ids;
        for (uint32_t id = 0; id <= block.TrailerId(); ++id)
            if (std::find(lost.begin(), lost.end(), id) == lost.end()) ids.push_back(id);
        return ids;
    }
    std::vector<ASK> AsksOf(uint64_t nowMs) {
        asks.clear();
        assembler.Tick(nowMs);
        return asks;
    }

    static constexpr size_t BUFFERS = 3;
    CHANNEL_SETTINGS settings;
    uint64_t statistics[STAT_COUNT] = {};
    CBlockAssembler assembler{*this, statistics};
    std::vector<uint8_t> memories[BUFFERS];
    DRIVER_BUFFER buffers[BUFFERS];
    std::vector<DRIVER_BUFFER*> delivered;
    std::vector<ASK> asks;
};

// A drop seen after the ask may have taken its answers: once they are late they are asked for
// again at once, in the quiet before the next frame, not at the next drop (that frame's, whose
// packets would take the room the answers need) nor at the resend time-out. A drop seen before
// the ask tells nothing of its answers.
TEST_F(AnswerRoom, AnswersLateAfterADropAreAskedForAgainBeforeTheNextDrop) {
    assembler.SetAnswerRoom(64 * CHARGE);
    const IMAGE_BLOCK block = Block(1);
    Send(block, AllBut(block, {3, 4, 5}), 100);
    EXPECT_EQ((std::vector<ASK>{{1, 3, 5}}), AsksOf(100));
    assembler.QueueDropped(101);
    EXPECT_TRUE(AsksOf(102).empty());  // the answers may still come
    EXPECT_EQ((std::vector<ASK>{{1, 3, 5}}), AsksOf(105));
    EXPECT_TRUE(AsksOf(120).empty());  // the drop came before this ask
    Send(block, {3, 4, 5}, 121);
    ASSERT_EQ(1u, delivered.size());
    EXPECT_EQ(uint32_t(BUFFER_COMPLETE), delivered[0]->Record.Status);
}

// With room for one answer, the older block waiting for resends is asked for first, wherever its
// record is kept: it holds the buffers behind it.
TEST_F(AnswerRoom, TheOldestBlockTakesTheRoomFirst) {
    assembler.SetAnswerRoom(CHARGE);
    const IMAGE_BLOCK first = Block(1), second = Block(2), third = Block(3);
    Send(first, AllBut(first, {first.TrailerId()}), 100);
    Send(second, AllBut(second, {4}), 110);
    Send(first, {first.TrailerId()}, 110);
    ASSERT_EQ(1u, delivered.size());
    Send(third, AllBut(third, {6}), 110);  // its record takes the first block's place
    EXPECT_EQ((std::vector<ASK>{{2, 4, 4}}), AsksOf(110));
    Send(second, {4}, 111);
    EXPECT_EQ((std::vector<ASK>{{3, 6, 6}}), AsksOf(111));
}

// What the queue dropped of the answers is asked for again however small the block's budget: it
// bounds the packets asked for, as the camera's link loses them, not how often.
TEST_F(AnswerRoom, AskingAgainAfterADropTakesNothingOfTheBlocksBudget) {
    settings.Value[SC_PARAM_MAX_PACKETS_PER_BLOCK] = 3;
    assembler.Configure(settings);
    assembler.SetAnswerRoom(64 * CHARGE);
    const IMAGE_BLOCK block = Block(1);
    Send(block, AllBut(block, {3, 4, 5, 7}), 100);
    EXPECT_EQ((std::vector<ASK>{{1, 3, 5}}), AsksOf(100));
    for (const uint64_t dropMs : {101, 106}) {
        assembler.QueueDropped(dropMs);
        EXPECT_EQ((std::vector<ASK>{{1, 3, 5}}), AsksOf(dropMs + 4)) << "drop at " << dropMs;
    }
}

// A block of which only the leader and the trailer came asks for nothing (its packets may be too
// large for the host's adapter), unless the receive queue dropped datagrams meanwhile: a receiver
// kept off its processor loses whole frames' payload so.
TEST_F(AnswerRoom, ABlockWithoutPayloadIsAskedForOnlyWhenTheQueueDropped) {
    assembler.SetAnswerRoom(64 * CHARGE);
    const IMAGE_BLOCK first = Block(1), second = Block(2);
    Send(first, {0, first.TrailerId()}, 100);
    EXPECT_TRUE(AsksOf(100).empty());
    Send(first, AllBut(first, {0, first.TrailerId()}), 101);
    ASSERT_EQ(1u, delivered.size());
    Send(second, {0, second.TrailerId()}, 110);
    assembler.QueueDropped(110);
    EXPECT_EQ((std::vector<ASK>{{2, 1, 10}}), AsksOf(110));
}

}  // namespace
