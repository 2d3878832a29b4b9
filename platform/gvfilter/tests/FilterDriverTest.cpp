// The driver's I/O controls with crafted GVSP on loopback: blocks in and out of order, lost and
// resent packets, packets the camera no longer holds, missing leader or trailer, late attach,
// detach, and the records' fields.
#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "GvspCamera.h"

using namespace GvspTest;
using namespace ZvGvFilter;

namespace {

class FilterDriver : public ::testing::Test {
protected:
    void SetUp() override {
        m_camera.reset(new CCamera(CameraAddress(10)));
        m_host.reset(new CHostChannel(m_camera->Address(), 2));
        m_camera->SendTo(m_host->Port());
        m_block.BlockId = 7;
        m_block.MakeData();
    }

    GUARDED_BUFFER& Buffer(size_t size = 1000) {
        m_buffers.emplace_back(new GUARDED_BUFFER(size));
        m_host->Announce(*m_buffers.back());
        return *m_buffers.back();
    }

    // This thread answers the resends itself: however late it does on a busy host, the block waits
    // for them and nothing is asked for twice.
    void WaitForTheTestsAnswers() {
        m_host->SetParam(SC_PARAM_RESEND_TIMEOUT, 600000);
        m_host->SetParam(SC_PARAM_BLOCK_TIMEOUT, 600000);
    }

    // Started, with one buffer attached.
    GUARDED_BUFFER& StartedWithABuffer() {
        GUARDED_BUFFER& buffer = Buffer();
        m_host->Start();
        m_host->Attach(buffer);
        return buffer;
    }

    // The next resend command asks for packets first..last of the fixture's block.
    void ExpectAsked(uint32_t first, uint32_t last) {
        RESEND_REQUEST resend;
        ASSERT_TRUE(m_camera->NextResend(resend));
        EXPECT_EQ(m_block.BlockId, resend.BlockId);
        EXPECT_EQ(first, resend.First);
        EXPECT_EQ(last, resend.Last);
    }

    // The buffer's completion; the assertion fails when it never comes.
    BUFFER_INFO_RECORD Filled(GUARDED_BUFFER& buffer) {
        EXPECT_TRUE(m_host->Wait(buffer, 5000));
        EXPECT_TRUE(buffer.GuardsIntact());
        return m_host->Record(buffer);
    }

    bool SameData(GUARDED_BUFFER& buffer, const IMAGE_BLOCK& block) {
        return std::memcmp(buffer.Data(), block.Data.data(), block.Data.size()) == 0;
    }

    // The fixture's block under another id, with data of its own.
    IMAGE_BLOCK BlockWithId(uint16_t id) const {
        IMAGE_BLOCK block = m_block;
        block.BlockId = id;
        block.MakeData();
        return block;
    }

    // The buffer is completed whole with exactly this block.
    void ExpectFilledWith(GUARDED_BUFFER& buffer, const IMAGE_BLOCK& block) {
        const BUFFER_INFO_RECORD record = Filled(buffer);
        EXPECT_EQ(0u, record.Status);
        EXPECT_EQ(block.BlockId, record.BlockId);
        EXPECT_TRUE(SameData(buffer, block));
    }

    std::unique_ptr<CCamera> m_camera;
    std::unique_ptr<CHostChannel> m_host;
    std::vector<std::unique_ptr<GUARDED_BUFFER>> m_buffers;
    IMAGE_BLOCK m_block;
};

std::vector<uint32_t> Order(std::initializer_list<uint32_t> ids) { return ids; }

// Block arrivals whose outcome is decided without resends.
struct ARRIVAL_CASE {
    const char* Name;
    std::vector<uint32_t> Order;  // packet ids sent (leader 0, payload 1-10, trailer 11)
    uint32_t Status;
    bool LeaderValid, TrailerValid;
    bool AllData;
    int MovedPackets;  // -1: depends on how the datagrams fall into receive batches
};

class Arrival : public FilterDriver, public ::testing::WithParamInterface<ARRIVAL_CASE> {};

TEST_P(Arrival, CompletesWithItsStatus) {
    const ARRIVAL_CASE& c = GetParam();
    m_host->SetParam(SC_PARAM_RESEND_MODE, 0);
    m_host->SetParam(SC_PARAM_BLOCK_TIMEOUT, 50);
    GUARDED_BUFFER& buffer = StartedWithABuffer();
    m_camera->Block(m_block, c.Order);
    const BUFFER_INFO_RECORD record = Filled(buffer);
    EXPECT_EQ(c.Status, record.Status);
    EXPECT_EQ(c.LeaderValid, record.LeaderValid != 0);
    EXPECT_EQ(c.TrailerValid, record.TrailerValid != 0);
    EXPECT_EQ(7, record.BlockId);
    if (c.AllData) {
        EXPECT_TRUE(SameData(buffer, m_block));
        EXPECT_EQ(1000u, record.SizeFilled);
    }
    if (c.MovedPackets >= 0) {
        EXPECT_EQ(uint64_t(c.MovedPackets), m_host->Statistic(STAT_MOVED_PACKETS));
    }
    EXPECT_EQ(1u, m_host->Statistic(STAT_DELIVERED_FRAMES));
    EXPECT_EQ(c.Status == 0 ? 0u : 1u, m_host->Statistic(STAT_INCOMPLETE_FRAMES));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, Arrival,
    ::testing::Values(
        ARRIVAL_CASE{"InOrder", {}, 0, true, true, true, 0},
        // Reversed payload: each packet lands where the next in order would go, and is moved once.
        ARRIVAL_CASE{"OutOfOrder", Order({0, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 11}), 0, true, true, true, 10},
        ARRIVAL_CASE{"LostWithResendOff", Order({0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}), 1, true, true, false, -1},
        ARRIVAL_CASE{"TrailerMissing", Order({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 1, true, false, true, 0}),
    [](const ::testing::TestParamInfo<ARRIVAL_CASE>& info) { return std::string(info.param.Name); });

// Blocks whose every packet came but whose leader's image does not fit what they brought: the
// frame is incomplete for whoever sizes an image by the leader, and is counted so, once.
struct UNFITTING_CASE {
    const char* Name;
    uint32_t Width, Height;  // what the leader tells
    size_t DataBytes;        // what the packets bring
};

class UnfittingLeader : public FilterDriver, public ::testing::WithParamInterface<UNFITTING_CASE> {};

TEST_P(UnfittingLeader, IsCountedIncompleteOnce) {
    const UNFITTING_CASE& c = GetParam();
    m_host->SetParam(SC_PARAM_RESEND_MODE, 0);
    GUARDED_BUFFER& buffer = StartedWithABuffer();
    IMAGE_BLOCK block = m_block;
    block.Data.resize(c.DataBytes);
    block.Width = c.Width;
    block.Height = c.Height;
    m_camera->Block(block);
    const BUFFER_INFO_RECORD record = Filled(buffer);
    EXPECT_EQ(c.DataBytes, record.SizeFilled);
    EXPECT_EQ(1u, m_host->Statistic(STAT_DELIVERED_FRAMES));
    EXPECT_EQ(1u, m_host->Statistic(STAT_INCOMPLETE_FRAMES));
}

INSTANTIATE_TEST_SUITE_P(Blocks, UnfittingLeader,
                         ::testing::Values(UNFITTING_CASE{"EarlyTrailer", 10, 100, 500},
                                           UNFITTING_CASE{"NoWidth", 0, 100, 1000},
                                           UNFITTING_CASE{"NegativeHeight", 10, 0xFFFFFFFF, 1000}),
                         [](const ::testing::TestParamInfo<UNFITTING_CASE>& info) { return std::string(info.param.Name); });

// A block of a hundred packets, each run of ten reversed: whatever batches the receive thread reads
// them in, most land where another was predicted, at every place of a batch, and each must still
// end up in its own place; the block after it, in order, too.
TEST_F(FilterDriver, ManyBatchesOfMisplacedPacketsEndUpInTheirPlaces) {
    m_host->SetParam(SC_PARAM_RESEND_MODE, 0);
    IMAGE_BLOCK large = m_block;
    large.Height = 1000;
    large.MakeData();
    std::vector<uint32_t> order = {0};
    for (uint32_t run = 0; run < large.DataPackets(); run += 10)
        for (uint32_t id = run + 10; id > run; --id) order.push_back(id);
    order.push_back(large.TrailerId());
    GUARDED_BUFFER& first = Buffer(large.Data.size());
    GUARDED_BUFFER& second = Buffer(large.Data.size());
    m_host->Start();
    m_host->Attach(first);
    m_host->Attach(second);
    m_camera->Block(large, order);
    IMAGE_BLOCK next = large;
    next.BlockId = 8;
    next.MakeData();
    m_camera->Block(next);
    ExpectFilledWith(first, large);
    ExpectFilledWith(second, next);
    EXPECT_LE(50u, m_host->Statistic(STAT_MOVED_PACKETS));
}

// A link that reorders without losing: a packet a few packets and some ticks late is not asked
// for; a hole that many packets came after is asked for at once, long before the block is quiet.
class ReorderingLink : public FilterDriver {
protected:
    void SetUp() override {
        FilterDriver::SetUp();
        m_host->SetParam(SC_PARAM_PACKET_TIMEOUT, 2000);
        m_large = m_block;
        m_large.Height = 1000;  // 100 payload packets, the trailer 101
        m_large.MakeData();
        m_host->Start();
        m_host->Attach(Buffer(m_large.Data.size()));
    }
    std::vector<uint32_t> Ids(uint32_t from, uint32_t to, uint32_t without = 0) const {
        std::vector<uint32_t> ids;
        for (uint32_t id = from; id <= to; ++id)
            if (id != without || id == 0) ids.push_back(id);
        return ids;
    }
    IMAGE_BLOCK m_large;
};

TEST_F(ReorderingLink, APacketThatIsOnlyLateIsNotAskedFor) {
    m_camera->Block(m_large, Ids(0, 9, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // some ticks of the receive thread
    m_camera->Block(m_large, {5});
    m_camera->Block(m_large, Ids(10, m_large.TrailerId()));
    ExpectFilledWith(*m_buffers.back(), m_large);
    RESEND_REQUEST resend;
    EXPECT_FALSE(m_camera->NextResend(resend, 100));
    EXPECT_EQ(0u, m_host->Statistic(STAT_RESEND_PACKETS));
}

// A link that holds most packets back a moment and lets a few pass at once (as a queue that
// delays all but some) shows a wide hole behind each packet that went ahead: only a packet or two
// came after it, the rest is only late and comes in order.
TEST_F(ReorderingLink, PacketsBehindOneThatWentAheadAreNotAskedFor) {
    uint32_t next = 0;
    for (const uint32_t ahead : {60u, 95u}) {
        m_camera->Block(m_large, Ids(next, next + 10));
        m_camera->Block(m_large, {ahead});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // some ticks of the receive thread
        m_camera->Block(m_large, Ids(next + 11, ahead - 1));
        next = ahead + 1;
    }
    m_camera->Block(m_large, Ids(next, m_large.TrailerId()));
    ExpectFilledWith(*m_buffers.back(), m_large);
    RESEND_REQUEST resend;
    EXPECT_FALSE(m_camera->NextResend(resend, 100)) << "asked for " << resend.First << ".." << resend.Last;
    EXPECT_EQ(0u, m_host->Statistic(STAT_RESEND_PACKETS));
}

TEST_F(ReorderingLink, AHoleManyPacketsCameAfterIsAskedForAtOnce) {
    m_camera->Block(m_large, Ids(0, m_large.TrailerId(), 5));
    RESEND_REQUEST resend;
    EXPECT_TRUE(m_camera->NextResend(resend, 1000));
    EXPECT_EQ(5u, resend.First);
    EXPECT_EQ(5u, resend.Last);
    m_camera->Block(m_large, {5});
    ExpectFilledWith(*m_buffers.back(), m_large);
}

// A receiver that fell behind: its receive thread is held in a signal handler while the camera's
// datagrams queue up, more than one drain (64 batches of 32) reads before its time-outs are looked at.
std::atomic<bool> g_holding{false}, g_held{false};

void HoldWhileAsked(int) {
    g_held = true;
    constexpr timespec MOMENT{0, 1000 * 1000};
    while (g_holding) nanosleep(&MOMENT, nullptr);
    g_held = false;
}

std::vector<pid_t> Threads() {
    std::vector<pid_t> threads;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* task = readdir(tasks))
            if (task->d_name[0] != '.') threads.push_back(pid_t(std::atoi(task->d_name)));
        closedir(tasks);
    }
    std::sort(threads.begin(), threads.end());
    return threads;
}

class BehindReceiver : public ReorderingLink {
protected:
    static constexpr uint32_t DRAIN = 64 * 32;

    void SetUp() override {
        signal(SIGUSR1, HoldWhileAsked);
        std::thread([] {}).join();  // a thread sanitizer starts its own thread at the first one
        const std::vector<pid_t> before = Threads();
        ReorderingLink::SetUp();  // starts the channel: its receive thread is the one new thread
        const std::vector<pid_t> after = Threads();
        std::vector<pid_t> started;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(started));
        ASSERT_EQ(1u, started.size());
        m_receiver = started.front();
    }
    void TearDown() override { Release(); }

    void Hold() {
        g_holding = true;
        ASSERT_EQ(0, syscall(SYS_tgkill, getpid(), m_receiver, SIGUSR1));
        while (!g_held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Release() {
        g_holding = false;
        while (g_held) std::this_thread::yield();
    }
    // Copies of a packet that came already, as a duplicating link delivers them.
    void Copies(uint32_t id, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) m_camera->Packet(m_large, id);
    }
    // Asks for packets of the fixture's block the channel sent so far; counted and forgotten.
    uint32_t AsksSoFar() {
        uint32_t asked = 0;
        RESEND_REQUEST resend;
        while (m_camera->NextResend(resend, 0)) asked += resend.Last - resend.First + 1;
        return asked;
    }

    pid_t m_receiver = 0;
};

// The answer to a resend queued behind more than a drain's worth of datagrams and older than the
// resend time-out when the receiver reads again: it is read, not asked for again.
TEST_F(BehindReceiver, AnswerQueuedBehindMoreThanADrainIsNotAskedForAgain) {
    constexpr uint32_t RESEND_MS = 20;
    m_host->SetParam(SC_PARAM_RESEND_TIMEOUT, RESEND_MS);
    m_host->SetParam(SC_PARAM_BLOCK_TIMEOUT, 600000);
    m_camera->Block(m_large, Ids(0, m_large.TrailerId(), 5));
    ExpectAsked(5, 5);
    Hold();
    AsksSoFar();  // asked again before the answer was sent: this thread was late
    Copies(1, DRAIN + DRAIN / 4);
    m_camera->Packet(m_large, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * RESEND_MS));
    Release();
    ExpectFilledWith(*m_buffers.back(), m_large);
    EXPECT_EQ(0u, AsksSoFar());
}

// A camera that floods a receiver held most of the time keeps its socket from ever being read
// empty: a loss is still asked for and a block whose packet never comes still times out. How long
// a drain of the held receiver takes depends on how fast it gets its signals (some milliseconds,
// seconds under a thread sanitizer), so the block's time-out is shortened only once it was asked for.
TEST_F(BehindReceiver, UnderAFloodThatNeverDrainsLossesAreAskedForAndBlocksTimeOut) {
    m_host->SetParam(SC_PARAM_RESEND_TIMEOUT, 600000);
    m_host->SetParam(SC_PARAM_BLOCK_TIMEOUT, 600000);
    Hold();
    m_camera->Block(m_large, Ids(0, m_large.TrailerId(), 70));
    // Packets of an earlier block: counted as out of date, they keep no block open.
    const IMAGE_BLOCK earlier = BlockWithId(6);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        while (flooding) m_camera->Block(earlier, Ids(1, 10));
    });
    std::thread holder([&] {
        while (flooding) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Release();
            Hold();
        }
    });
    RESEND_REQUEST resend;
    const bool asked = m_camera->NextResend(resend, 60000);
    m_host->SetParam(SC_PARAM_BLOCK_TIMEOUT, 50);
    const bool timedOut = m_host->Wait(*m_buffers.back(), 60000);
    flooding = false;
    holder.join();
    flood.join();
    Release();
    ASSERT_TRUE(asked);
    EXPECT_EQ(70u, resend.First);
    EXPECT_EQ(70u, resend.Last);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(1u, m_host->Record(*m_buffers.back()).Status);
}

TEST_F(FilterDriver, RecordHoldsTheLeaderAndTrailerFields) {
    GUARDED_BUFFER& buffer = Buffer(1200);
    m_host->Start();
    m_host->Attach(buffer);
    m_camera->Block(m_block);
    const BUFFER_INFO_RECORD record = Filled(buffer);
    EXPECT_EQ(0u, record.Status);
    EXPECT_EQ(1, record.PayloadType);
    EXPECT_EQ(5u, record.TimestampHigh);
    EXPECT_EQ(7u, record.TimestampLow);
    EXPECT_EQ(0x01080001u, record.PixelFormat);
    EXPECT_EQ(10u, record.SizeX);
    EXPECT_EQ(100u, record.SizeY);
    EXPECT_EQ(3u, record.OffsetX);
    EXPECT_EQ(4u, record.OffsetY);
    EXPECT_EQ(100u, record.DeliveredHeight);
    EXPECT_EQ(1000u, record.SizeFilled);
    EXPECT_TRUE(SameData(buffer, m_block));
    EXPECT_EQ(0u, m_host->Statistic(STAT_MOVED_BYTES));
    EXPECT_EQ(12u, m_host->Statistic(STAT_DELIVERED_PACKETS));
}

TEST_F(FilterDriver, LostPacketIsAskedForAndRescued) {
    WaitForTheTestsAnswers();
    GUARDED_BUFFER& buffer = StartedWithABuffer();
    m_camera->Block(m_block, Order({0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}));
    RESEND_REQUEST resend;
    ASSERT_TRUE(m_camera->NextResend(resend));
    EXPECT_EQ(2, resend.Channel);
    EXPECT_EQ(7, resend.BlockId);
    EXPECT_EQ(5u, resend.First);
    EXPECT_EQ(5u, resend.Last);
    m_camera->Packet(m_block, 5);
    const BUFFER_INFO_RECORD record = Filled(buffer);
    EXPECT_EQ(0u, record.Status);
    EXPECT_TRUE(SameData(buffer, m_block));
    EXPECT_EQ(1u, m_host->Statistic(STAT_RESEND_COMMANDS));
    EXPECT_EQ(1u, m_host->Statistic(STAT_RESEND_PACKETS));
    EXPECT_EQ(1u, m_host->Statistic(STAT_RESCUED_PACKETS));
}

// The camera no longer holds the packet asked for: its "packet unavailable" answer closes the block
// at once, incomplete, where it would otherwise wait for its time-out (ten minutes here).
TEST_F(FilterDriver, PacketUnavailableClosesTheBlockAtOnce) {
    m_host->SetParam(SC_PARAM_BLOCK_TIMEOUT, 600000);
    GUARDED_BUFFER& buffer = StartedWithABuffer();
    m_camera->Block(m_block, Order({0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}));
    RESEND_REQUEST resend;
    ASSERT_TRUE(m_camera->NextResend(resend));
    ASSERT_EQ(5u, resend.First);
    m_camera->Raw(Header(0x800C, 7, 3, 5));
    const BUFFER_INFO_RECORD record = Filled(buffer);
    EXPECT_EQ(1u, record.Status);
    EXPECT_EQ(1u, record.TrailerValid);
    EXPECT_EQ(1u, m_host->Statistic(STAT_STATUS_UNAVAILABLE));
    EXPECT_EQ(1u, m_host->Statistic(STAT_INCOMPLETE_FRAMES));
}

TEST_F(FilterDriver, CommandsAreCutToTheMostPacketsPerCommand) {
    WaitForTheTestsAnswers();
    m_host->SetParam(SC_PARAM_MAX_PACKETS_PER_COMMAND, 2);
    GUARDED_BUFFER& buffer = StartedWithABuffer();
    m_camera->Block(m_block, Order({0, 1, 2, 6, 7, 8, 9, 10, 11}));  // 3, 4, 5 lost
    RESEND_REQUEST resend;
    ASSERT_TRUE(m_camera->NextResend(resend));
    EXPECT_EQ(3u, resend.First);
    EXPECT_EQ(4u, resend.Last);
    ASSERT_TRUE(m_camera->NextResend(resend));
    EXPECT_EQ(5u, resend.First);
    EXPECT_EQ(5u, resend.Last);
    for (uint32_t id : {3u, 4u, 5u}) m_camera->Packet(m_block, id);
    EXPECT_EQ(0u, Filled(buffer).Status);
    EXPECT_EQ(2u, m_host->Statistic(STAT_RESEND_COMMANDS));
    EXPECT_EQ(3u, m_host->Statistic(STAT_RESCUED_PACKETS));
}

TEST_F(FilterDriver, DetachGivesBuffersBackWithStatusFour) {
    GUARDED_BUFFER& first = Buffer();
    GUARDED_BUFFER& second = Buffer();
    m_host->Start();
    m_host->Attach(first);
    m_host->Attach(second);
    m_camera->Block(m_block, Order({0, 1, 2}));
    ASSERT_TRUE(m_host->AwaitStatistic(STAT_DELIVERED_PACKETS, 3));
    m_host->DetachAll();
    EXPECT_EQ(4u, Filled(first).Status);
    EXPECT_EQ(4u, Filled(second).Status);
    m_host->Revoke(first);  // no longer attached
    m_host->Attach(second);  // and attachable again
    m_camera->Block(m_block, Order({3, 4, 5, 6, 7, 8, 9, 10, 11}));  // the rest of a block whose buffer left
    const IMAGE_BLOCK next = BlockWithId(8);
    m_camera->Block(next);
    ExpectFilledWith(second, next);
}

TEST_F(FilterDriver, WaitOnAPendingAttachTimesOutAndLaterSucceeds) {
    GUARDED_BUFFER& buffer = StartedWithABuffer();
    EXPECT_FALSE(m_host->Wait(buffer, 100));
    DWORD code = 0;
    ASSERT_FALSE(m_host->Ioctl(IOCTL_REVOKE_BUFFER, &buffer.Handle, 8, nullptr, 0));  // still the driver's
    code = ZvOS::GetLastError();
    EXPECT_NE(0u, code);
    m_camera->Block(m_block);
    EXPECT_TRUE(m_host->Wait(buffer, 5000));
    EXPECT_EQ(0u, m_host->Record(buffer).Status);
}

// Buffers are filled in the order they were attached; a later block starts while an earlier one
// still waits for a resent packet.
TEST_F(FilterDriver, NextBlockStartsWhileTheEarlierWaitsForAResend) {
    WaitForTheTestsAnswers();
    GUARDED_BUFFER& first = Buffer();
    GUARDED_BUFFER& second = Buffer();
    m_host->Start();
    m_host->Attach(first);
    m_host->Attach(second);
    const IMAGE_BLOCK next = BlockWithId(8);
    m_camera->Block(m_block, Order({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11}));
    m_camera->Block(next);
    EXPECT_TRUE(m_host->Wait(second, 5000));
    RESEND_REQUEST resend;
    ASSERT_TRUE(m_camera->NextResend(resend));
    EXPECT_EQ(7, resend.BlockId);
    EXPECT_EQ(10u, resend.First);
    m_camera->Packet(m_block, 10);
    EXPECT_EQ(0u, Filled(first).Status);
    EXPECT_TRUE(SameData(first, m_block));
    EXPECT_TRUE(SameData(second, next));
}

// Block ids run 65535 then 1: no block id is missing there; a real gap is counted.
TEST_F(FilterDriver, BlockIdWrapIsNoMissingBlock) {
    std::vector<GUARDED_BUFFER*> buffers;
    for (int i = 0; i < 3; ++i) buffers.push_back(&Buffer());
    m_host->Start();
    for (GUARDED_BUFFER* buffer : buffers) m_host->Attach(*buffer);
    for (uint16_t id : {65534, 65535, 1}) {
        m_block.BlockId = id;
        m_block.MakeData();
        m_camera->Block(m_block);
    }
    for (GUARDED_BUFFER* buffer : buffers) EXPECT_EQ(0u, Filled(*buffer).Status);
    EXPECT_EQ(0u, m_host->Statistic(STAT_MISSING_BLOCK_IDS));
    EXPECT_EQ(1, m_host->Record(*buffers[2]).BlockId);
}

// What came while the channel stood still (the camera went on sending after a stop: a whole
// block and the tail of another) is no frame of the next start: the buffer attached at the start
// gets the next block.
TEST_F(FilterDriver, PacketsQueuedWhileStoppedAreDroppedAtTheStart) {
    GUARDED_BUFFER& buffer = Buffer();
    m_host->Attach(buffer);
    m_camera->Block(BlockWithId(6));  // on loopback: queued before the start
    m_camera->Block(m_block, Order({5, 6, 7, 8, 9, 10, 11}));
    m_host->Start();
    const IMAGE_BLOCK next = BlockWithId(8);
    m_camera->Block(next);
    ExpectFilledWith(buffer, next);
}

TEST_F(FilterDriver, BlockWithoutBufferIsLost) {
    m_host->Start();
    m_camera->Block(m_block);
    ASSERT_TRUE(m_host->AwaitStatistic(STAT_LOST_FRAMES, 1));
    EXPECT_EQ(12u, m_host->Statistic(STAT_NO_BUFFER_LOST));
    EXPECT_EQ(0u, m_host->Statistic(STAT_DELIVERED_FRAMES));
}

// A buffer that comes while a block passes (a full queue, a slow consumer) gets nothing of that
// block and asks for none of it: the block is lost, the buffer holds the next block whole.
struct LATE_ATTACH_CASE {
    const char* Name;
    std::vector<uint32_t> Before, After;  // packet ids of block 7 sent before and after the attach
};

class LateAttach : public FilterDriver, public ::testing::WithParamInterface<LATE_ATTACH_CASE> {};

TEST_P(LateAttach, TheBlockIsLostAndTheBufferTakesTheNext) {
    const LATE_ATTACH_CASE& c = GetParam();
    GUARDED_BUFFER& buffer = Buffer();
    m_host->Start();
    m_camera->Block(m_block, c.Before);
    ASSERT_TRUE(m_host->AwaitStatistic(STAT_NO_BUFFER_LOST, c.Before.size()));
    m_host->Attach(buffer);
    m_camera->Block(m_block, c.After);
    const IMAGE_BLOCK next = BlockWithId(8);
    m_camera->Block(next);
    ExpectFilledWith(buffer, next);
    EXPECT_EQ(1u, m_host->Statistic(STAT_LOST_FRAMES));
    EXPECT_EQ(1u, m_host->Statistic(STAT_DELIVERED_FRAMES));
    EXPECT_EQ(0u, m_host->Statistic(STAT_INCOMPLETE_FRAMES));
    EXPECT_EQ(0u, m_host->Statistic(STAT_RESEND_COMMANDS));
    RESEND_REQUEST resend;
    EXPECT_FALSE(m_camera->NextResend(resend, 100));
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, LateAttach,
    ::testing::Values(LATE_ATTACH_CASE{"MidBlock", Order({0, 1, 2, 3}), Order({4, 5, 6, 7, 8, 9, 10, 11})},
                      LATE_ATTACH_CASE{"AfterTheBlock", Order({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), {}},
                      LATE_ATTACH_CASE{"BeforeTheTrailer", Order({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), Order({11})}),
    [](const ::testing::TestParamInfo<LATE_ATTACH_CASE>& info) { return std::string(info.param.Name); });

// A block whose leader never came holds no frame: it is lost, its buffer comes back without data
// (status 4) and the buffers after it hold the next blocks, in the camera's order.
TEST_F(FilterDriver, BlockWithoutItsLeaderIsLostAndLaterBuffersKeepTheOrder) {
    m_host->SetParam(SC_PARAM_RESEND_MODE, 0);
    m_host->SetParam(SC_PARAM_BLOCK_TIMEOUT, 50);
    GUARDED_BUFFER& first = Buffer();
    GUARDED_BUFFER& second = Buffer();
    m_host->Start();
    m_host->Attach(first);
    m_host->Attach(second);
    m_camera->Block(m_block, Order({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    const BUFFER_INFO_RECORD record = Filled(first);
    EXPECT_EQ(4u, record.Status);
    EXPECT_EQ(0u, record.SizeFilled);
    m_host->Attach(first);
    const IMAGE_BLOCK eight = BlockWithId(8), nine = BlockWithId(9);
    m_camera->Block(eight);
    m_camera->Block(nine);
    ExpectFilledWith(second, eight);
    ExpectFilledWith(first, nine);
    EXPECT_EQ(1u, m_host->Statistic(STAT_LOST_FRAMES));
    EXPECT_EQ(0u, m_host->Statistic(STAT_INCOMPLETE_FRAMES));
}

// An incomplete frame carries only its own bytes: where a lost packet's bytes would be, the
// buffer's earlier contents are gone.
TEST_F(FilterDriver, IncompleteFrameHoldsNoOldBytes) {
    m_host->SetParam(SC_PARAM_RESEND_MODE, 0);
    m_host->SetParam(SC_PARAM_BLOCK_TIMEOUT, 50);
    GUARDED_BUFFER& buffer = Buffer();
    std::memset(buffer.Data(), 0xEE, buffer.Size());
    m_host->Start();
    m_host->Attach(buffer);
    m_camera->Block(m_block, Order({0, 1, 2, 3, 4, 6, 7, 8, 9, 11}));  // 5 and 10 lost
    const BUFFER_INFO_RECORD record = Filled(buffer);
    EXPECT_EQ(1u, record.Status);
    for (uint32_t id = 1; id <= 10; ++id) {
        const size_t offset = size_t(id - 1) * m_block.Payload;
        const bool lost = id == 5 || id == 10;
        const BYTES expected = lost ? BYTES(m_block.Payload, 0)
                                    : BYTES(m_block.Data.begin() + offset, m_block.Data.begin() + offset + m_block.Payload);
        EXPECT_EQ(0, std::memcmp(buffer.Data() + offset, expected.data(), expected.size())) << "packet " << id;
    }
}

// A packet asked for and not resent is asked for again once the resend time-out has passed, and
// alone: what came meanwhile is never asked for.
TEST_F(FilterDriver, UnansweredResendIsAskedAgainForWhatIsStillMissing) {
    m_host->SetParam(SC_PARAM_RESEND_TIMEOUT, 100);
    // The block stays open however late this thread answers the second ask.
    m_host->SetParam(SC_PARAM_BLOCK_TIMEOUT, 600000);
    GUARDED_BUFFER& buffer = StartedWithABuffer();
    // Taken before the block: the first ask comes after it, however late this thread sees the ask.
    const uint64_t beforeAskMs = ZvOS::GetTickCount64();
    m_camera->Block(m_block, Order({0, 1, 2, 3, 6, 7, 8, 9, 10, 11}));  // 4 and 5 lost
    ExpectAsked(4, 5);
    m_camera->Packet(m_block, 4);
    // Both again only while 4 may not have arrived (this thread answers late on a busy host), then 5.
    RESEND_REQUEST resend;
    uint64_t asked = 2;
    do {
        ASSERT_TRUE(m_camera->NextResend(resend));
        asked += resend.Last - resend.First + 1;
    } while (resend.First == 4 && resend.Last == 5);
    EXPECT_EQ(5u, resend.First);
    EXPECT_EQ(5u, resend.Last);
    EXPECT_GE(ZvOS::GetTickCount64() - beforeAskMs, 100u);
    m_camera->Packet(m_block, 5);
    EXPECT_EQ(0u, Filled(buffer).Status);
    EXPECT_TRUE(SameData(buffer, m_block));
    for (; m_camera->NextResend(resend, 0); ++asked) {  // asked again before 5 came: 5 alone
        EXPECT_EQ(5u, resend.First);
        EXPECT_EQ(5u, resend.Last);
    }
    EXPECT_EQ(asked, m_host->Statistic(STAT_RESEND_PACKETS));
}

// The camera answers in the order asked: once a packet asked for later has come, one asked for
// before it that is still missing was lost again and is asked for at once, long before the resend
// time-out (ten minutes here).
TEST_F(FilterDriver, PacketLostAgainIsAskedForOnceALaterAnswerCame) {
    WaitForTheTestsAnswers();
    GUARDED_BUFFER& buffer = StartedWithABuffer();
    m_camera->Block(m_block, Order({0, 1, 2, 4, 5, 6, 8, 9, 10, 11}));  // 3 and 7 lost
    ExpectAsked(3, 3);
    ExpectAsked(7, 7);
    m_camera->Packet(m_block, 7);  // the answer for 3 was lost on the way
    ExpectAsked(3, 3);
    m_camera->Packet(m_block, 3);
    EXPECT_EQ(0u, Filled(buffer).Status);
    EXPECT_EQ(3u, m_host->Statistic(STAT_RESEND_PACKETS));
}

// A block waiting for its resend stays open however many blocks complete after it (a fast camera);
// the buffers still come back in the camera's order.
TEST_F(FilterDriver, BlockWaitsForItsResendWhileManyLaterBlocksComplete) {
    m_host->SetParam(SC_PARAM_BLOCK_TIMEOUT, 60000);
    std::vector<GUARDED_BUFFER*> buffers;
    for (int i = 0; i < 20; ++i) buffers.push_back(&Buffer());
    m_host->Start();
    for (GUARDED_BUFFER* buffer : buffers) m_host->Attach(*buffer);
    m_camera->Block(m_block, Order({0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}));
    std::vector<IMAGE_BLOCK> later;
    for (uint16_t id = 8; id < 8 + 19; ++id) {
        later.push_back(BlockWithId(id));
        m_camera->Block(later.back());
    }
    for (size_t i = 0; i < later.size(); ++i) ExpectFilledWith(*buffers[i + 1], later[i]);
    EXPECT_FALSE(m_host->Wait(*buffers[0], 0));
    m_camera->Packet(m_block, 5);
    ExpectFilledWith(*buffers[0], m_block);
}

// A process without the right to force a large receive buffer (an ordinary user's) gets at most
// twice net.core.rmem_max: when that is below what 100 ms of the adapter's link take (a loopback
// address tells no speed: 10 Gb/s), the channel's debug line at its opening names the limit.
TEST(ReceiveBufferLine, NamesTheLimitThatKeepsTheBufferSmall) {
    std::ifstream file("/proc/sys/net/core/rmem_max");
    uint64_t limit = 0;
    ASSERT_TRUE(file >> limit);
    if (2 * limit >= 10000ull * 125000 / 10 * 3 / 2) GTEST_SKIP() << "net.core.rmem_max " << limit << " is large enough";
    CCamera camera(CameraAddress(30));
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    std::string output;
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        ASSERT_EQ(0, syscall(SYS_capget, &header, data));
        data[CAP_TO_INDEX(CAP_NET_ADMIN)].effective &= ~CAP_TO_MASK(CAP_NET_ADMIN);
        ASSERT_EQ(0, syscall(SYS_capset, &header, data));
        ::testing::internal::CaptureStderr();
        { CHostChannel host(camera.Address()); }
        output = ::testing::internal::GetCapturedStderr();
    }).join();
    unsetenv("ZV_DEBUG_OUTPUT");
    EXPECT_NE(std::string::npos, output.find("net.core.rmem_max " + std::to_string(limit))) << output;
}

TEST(FilterDriverDevice, RefusesWhatItCannotServe) {
    ZvGvFilter::LoadFilterDriver();
    HANDLE driver = ZvOS::CreateFileA(DEVICE_PATH, 0x02000000, ZvOS::FILE_SHARE_READ, nullptr, ZvOS::OPEN_EXISTING,
                                      0x40000080, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, driver);
    OPEN_SC_RECORD record{};
    record.AdapterIp = 0x7F000001;
    record.HostPort = 1;  // no stream socket holds it
    uint64_t channel = 0;
    DWORD returned = 0;
    EXPECT_FALSE(ZvOS::DeviceIoControl(driver, IOCTL_OPEN_SC, &record, sizeof(record), &channel, 8, &returned, nullptr));
    EXPECT_EQ(ZvOS::ERROR_FILE_NOT_FOUND, ZvOS::GetLastError());
    uint64_t unknown = 99;
    for (DWORD code : {DWORD(IOCTL_CLOSE_SC), DWORD(IOCTL_START_ACQ), DWORD(IOCTL_REVOKE_BUFFER)}) {
        EXPECT_FALSE(ZvOS::DeviceIoControl(driver, code, &unknown, 8, nullptr, 0, &returned, nullptr));
        EXPECT_EQ(ZvOS::ERROR_INVALID_HANDLE, ZvOS::GetLastError());
    }
    EXPECT_FALSE(ZvOS::DeviceIoControl(driver, IOCTL_START_ACQ, &unknown, 4, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(ZvOS::ERROR_INVALID_PARAMETER, ZvOS::GetLastError());
    ZvOS::CloseHandle(driver);
}

}  // namespace
