// Buffer records over a driver that answers what a test gives it: the BUFFER_INFO table, chunk
// walks (the two-chunk example, a buffer larger than its payload, hostile lengths), the status
// rules of a finished wait; the driver-information kinds and the factory's; the stream's
// settings as the driver sees them and its statistics on a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "Buffer/tests/RecordAgreement.h"
#include "DataStream/GigEBufferInfo.h"
#include "DataStream/StreamSettings.h"
#include "DataStream/WinDriver.h"
#include "Errors/TLException.h"

using namespace GenICam::Client;

namespace {

class CRecordDriver : public IDriver {
public:
    DRIVER_BUFFER_INFO Record{};
    bool Finished = true;
    std::vector<std::pair<uint32_t, uint32_t>> Params;  // id, value, in the order sent
    int StatisticReads = 0;
    int DrvOpenSC() override { return 1; }
    int DrvCloseSC() override { return 1; }
    int DrvStartAcquisition() override { return 1; }
    int DrvStopAcquisition() override { return 1; }
    int DrvAnnounceBuffer(uint64_t* handle) override { return int(*handle = 5); }
    int DrvRevokeBuffer(uint64_t) override { return 1; }
    DWORD DrvAttachBuffer(uint64_t, void*, uint64_t, OVERLAPPED*) override { return 997; }
    int DrvDetachAllBuffer() override { return 1; }
    bool DrvWaitAttachBuffer(uint64_t, void*, OVERLAPPED*, uint32_t) override { return Finished; }
    int DrvGetBufferInfo(uint64_t, DRIVER_BUFFER_INFO* info) override {
        *info = Record;
        return 1;
    }
    int DrvSetSCParam(uint32_t id, const void* value, uint32_t length) override {
        uint32_t word = 0;
        std::memcpy(&word, value, std::min<uint32_t>(length, sizeof(word)));
        Params.emplace_back(id, word);
        return 1;
    }
    int DrvGetSCStatisticInfo(STREAM_STATISTIC_INFO* info) override {
        *info = STREAM_STATISTIC_INFO{};
        info->Counter[4] = uint64_t(++StatisticReads);
        return 1;
    }
};

int32_t Code(const std::function<void()>& call) {
    try {
        call();
    } catch (const CTLException& e) {
        return e.code();
    }
    return 0;
}

class BufferRecord : public ::testing::Test {
protected:
    void SetUp() override {
        memory.assign(64, 0);
        buffer.reset(new CBufferInfo(&driver));
        buffer->AnnounceBuffer(memory.data(), memory.size(), &memory);
    }
    void Fill(uint16_t payloadType, uint32_t status, uint32_t filled, bool leader = true, bool trailer = true) {
        driver.Record = DRIVER_BUFFER_INFO{};
        driver.Record.PayloadType = payloadType;
        driver.Record.Status = status;
        driver.Record.SizeFilled = filled;
        driver.Record.LeaderValid = leader;
        driver.Record.TrailerValid = trailer;
        driver.Record.SizeX = 8;
        driver.Record.SizeY = 4;
        driver.Record.DeliveredHeight = 3;
        driver.Record.DeliveredChunkSize = 24;
        driver.Record.BlockId = 9;
        driver.Record.PixelFormat = 0x01080001;
        buffer->UpdateBufferInfo();
        buffer->NewData = true;
    }
    // A chunk tag (big-endian id and length) ending at `end`.
    void Tag(size_t end, uint32_t id, uint32_t length) {
        const uint8_t tag[8] = {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id),
                                uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
        std::memcpy(&memory[end - 8], tag, 8);
    }
    int32_t InfoCode(BUFFER_INFO_CMD command) {
        uint8_t value[64] = {};
        size_t size = sizeof(value);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        return Code([&] { buffer->GetBufferInfo(command, &type, value, &size); });
    }

    CRecordDriver driver;
    std::vector<uint8_t> memory;
    std::unique_ptr<CBufferInfo> buffer;
};

struct INFO_CASE {
    const char* Name;
    uint16_t PayloadType;
    bool Leader, Trailer;
    std::vector<std::pair<BUFFER_INFO_CMD, int32_t>> Codes;
};

class BufferInfoTable : public BufferRecord, public ::testing::WithParamInterface<INFO_CASE> {};

TEST_P(BufferInfoTable, AnswersOrRefusesEachCommand) {
    const INFO_CASE& c = GetParam();
    Fill(c.PayloadType, 1, 32, c.Leader, c.Trailer);
    for (const auto& entry : c.Codes) EXPECT_EQ(entry.second, InfoCode(entry.first)) << "command " << entry.first;
}

TEST_P(BufferInfoTable, OneCallRecordHoldsTheSingleAnswers) {
    const INFO_CASE& c = GetParam();
    Fill(c.PayloadType, 1, 32, c.Leader, c.Trailer);
    ZvTest::ExpectRecordAgreesWithSingleAnswers(
        [this](auto... query) { return Code([&] { buffer->GetBufferInfo(query...); }); });
}

constexpr int32_t OK = 0, NA = GC_ERR_NOT_AVAILABLE, NI = GC_ERR_NOT_IMPLEMENTED;

INSTANTIATE_TEST_SUITE_P(
    Records, BufferInfoTable,
    ::testing::Values(
        INFO_CASE{"ImageWithLeaderAndTrailer", 1, true, true,
                  {{BUFFER_INFO_BASE, OK}, {BUFFER_INFO_TIMESTAMP, OK}, {BUFFER_INFO_WIDTH, OK}, {BUFFER_INFO_YPADDING, OK},
                   {BUFFER_INFO_FRAMEID, OK}, {BUFFER_INFO_PAYLOADTYPE, OK}, {BUFFER_INFO_PIXELFORMAT, OK},
                   {BUFFER_INFO_PIXELFORMAT_NAMESPACE, OK}, {BUFFER_INFO_DELIVERED_IMAGEHEIGHT, OK},
                   {BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, NA}, {BUFFER_INFO_CHUNKLAYOUTID, NI},
                   {BUFFER_INFO_FILENAME, NI}, {BUFFER_INFO_CMD(26), NI}}},
        // An incomplete frame whose leader never came: nothing of the leader, the namespace still.
        INFO_CASE{"ImageWithoutLeader", 1, false, true,
                  {{BUFFER_INFO_SIZE_FILLED, OK}, {BUFFER_INFO_TIMESTAMP, NA}, {BUFFER_INFO_WIDTH, NA},
                   {BUFFER_INFO_HEIGHT, NA}, {BUFFER_INFO_FRAMEID, NA}, {BUFFER_INFO_PAYLOADTYPE, NA},
                   {BUFFER_INFO_PIXELFORMAT, NA}, {BUFFER_INFO_PIXELFORMAT_NAMESPACE, OK},
                   {BUFFER_INFO_DELIVERED_IMAGEHEIGHT, OK}}},
        INFO_CASE{"ChunkData", 4, true, true,
                  {{BUFFER_INFO_WIDTH, NA}, {BUFFER_INFO_PIXELFORMAT, NA}, {BUFFER_INFO_PIXELFORMAT_NAMESPACE, NA},
                   {BUFFER_INFO_DELIVERED_IMAGEHEIGHT, NA}, {BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, OK},
                   {BUFFER_INFO_FRAMEID, OK}}},
        INFO_CASE{"ImageWithoutTrailer", 1, true, false, {{BUFFER_INFO_DELIVERED_IMAGEHEIGHT, NA}, {BUFFER_INFO_WIDTH, OK}}}),
    [](const ::testing::TestParamInfo<INFO_CASE>& info) { return std::string(info.param.Name); });

TEST_F(BufferRecord, WidthOfAnIncompleteFrameIsTheLeaders) {
    Fill(1, 1, 16);
    size_t width = 0, size = sizeof(width);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    buffer->GetBufferInfo(BUFFER_INFO_WIDTH, &type, &width, &size);
    EXPECT_EQ(8u, width);
}

// The two-chunk example: id 0x0A with 16 bytes at the end, before it id 0x0B with none.
TEST_F(BufferRecord, TwoChunksWalkedFromTheEndOfTheFilledBytes) {
    {
        std::fill(memory.begin(), memory.end(), 0xEE);
        Tag(8, 0x0B, 0);
        Tag(32, 0x0A, 16);
        Fill(4, 0, 32);  // the buffer holds 64 bytes; the walk starts at the 32 filled
        SINGLE_CHUNK_DATA chunks[3] = {};
        size_t count = 3;
        buffer->GetBufferChunkData(chunks, &count);
        ASSERT_EQ(2u, count);
        EXPECT_EQ(0x0Au, chunks[0].ChunkID);
        EXPECT_EQ(8, chunks[0].ChunkOffset);
        EXPECT_EQ(16u, chunks[0].ChunkLength);
        EXPECT_EQ(0x0Bu, chunks[1].ChunkID);
        EXPECT_EQ(0, chunks[1].ChunkOffset);
        EXPECT_EQ(0u, chunks[1].ChunkLength);
        count = 1;
        EXPECT_EQ(GC_ERR_INVALID_PARAMETER, Code([&] { buffer->GetBufferChunkData(chunks, &count); }));
        EXPECT_EQ(0x0Au, chunks[0].ChunkID);  // the first was stored
    }
}

TEST_F(BufferRecord, ChunkRefusals) {
    SINGLE_CHUNK_DATA chunks[4] = {};
    size_t count = 4;
    Fill(1, 0, 32);
    EXPECT_EQ(GC_ERR_NO_DATA, Code([&] { buffer->GetBufferChunkData(chunks, &count); }));
    Fill(4, 1, 32);
    EXPECT_EQ(GC_ERR_NOT_AVAILABLE, Code([&] { buffer->GetBufferChunkData(chunks, &count); }));
    // Lengths that reach before the start, or past any size: refused, never read outside.
    for (uint32_t length : {25u, 0xFFFFFFF8u, 0xFFFFFFFFu}) {
        Tag(32, 0x0A, length);
        Fill(4, 0, 32);
        count = 4;
        EXPECT_EQ(GC_ERR_ERROR, Code([&] { buffer->GetBufferChunkData(chunks, &count); })) << length;
    }
    // A filled size beyond the buffer is bounded by the buffer.
    Tag(64, 0x0C, 56);
    Fill(4, 0, 1000);
    count = 4;
    buffer->GetBufferChunkData(chunks, &count);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, Code([&] { buffer->GetBufferChunkData(chunks, nullptr); }));
}

TEST_F(BufferRecord, OnlyStatusZeroIsComplete) {
    struct CASE {
        uint32_t Status;
        bool Filled, Incomplete, Attached;
    };
    for (const CASE& c : {CASE{0, true, false, true}, CASE{1, true, true, true}, CASE{2, true, true, true},
                          CASE{3, true, true, true}, CASE{4, false, false, false}}) {
        buffer->Incomplete = false;
        buffer->Attached = true;
        driver.Record.Status = c.Status;
        EXPECT_EQ(c.Filled, buffer->WaitBufferFilled(0)) << c.Status;
        EXPECT_EQ(c.Incomplete, buffer->Incomplete.load()) << c.Status;
        EXPECT_EQ(c.Attached, buffer->Attached.load()) << c.Status;
    }
    driver.Finished = false;
    EXPECT_FALSE(buffer->WaitBufferFilled(0));
}

// A program sizes its image by the leader's width × height × pixel size: a complete block whose
// leader does not fit the bytes filled, or gives a size that is not positive, is incomplete.
TEST_F(BufferRecord, AnImageWhoseLeaderSizesDoNotFitWhatWasFilledIsIncomplete) {
    struct CASE {
        const char* Name;
        uint32_t SizeX, SizeY, PixelFormat;
        bool Incomplete;
    };
    const CASE cases[] = {{"8 x 4 Mono8 in 32 bytes", 8, 4, 0x01080001, false},
                          {"4 GiB of Mono8", 65536, 65536, 0x01080001, true},
                          {"height 2147483647", 8, 2147483647, 0x01080001, true},
                          {"width -16", 0xFFFFFFF0, 4, 0x01080001, true},
                          {"RGB8 in a Mono8 payload", 8, 4, 0x02180014, true}};
    for (const CASE& c : cases) {
        Fill(1, 0, 32);
        driver.Record.SizeX = c.SizeX;
        driver.Record.SizeY = c.SizeY;
        driver.Record.PixelFormat = c.PixelFormat;
        buffer->Incomplete = false;
        EXPECT_TRUE(buffer->WaitBufferFilled(0)) << c.Name;
        EXPECT_EQ(c.Incomplete, buffer->Incomplete.load()) << c.Name;
    }
}

// A buffer queued again at once is handed to the driver while its former completion still runs
// on the receive thread: the record is pending again and its event not yet reset. The completion's
// look with no time to wait must not wait for the new request, which only that thread completes.
TEST(AttachWait, APendingRecordWithItsFormerEventStillSetIsNotWaitedFor) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = ZvOS::CreateEvent(nullptr, TRUE, TRUE, nullptr);
    overlapped.Internal = ZvOS::STATUS_PENDING;
    std::promise<bool> answer;
    std::future<bool> answered = answer.get_future();
    std::thread looker([&] { answer.set_value(WaitAttachFinished(&overlapped, 0)); });
    const bool returned = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) ZvOS::CompleteOverlapped(&overlapped, 0, 0);  // lets the waiting look end
    looker.join();
    EXPECT_TRUE(returned) << "the look waited for the new request";
    if (returned) EXPECT_FALSE(answered.get());
    ZvOS::CloseHandle(overlapped.hEvent);
}

TEST(DriverKinds, InformationAndFactory) {
    CWinDriverInfo info;
    EXPECT_EQ(2, info.GetCurrentDriver());
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, Code([&] { info.SetCurrentDriver(1); }));
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, Code([&] { info.SetCurrentDriver(3); }));
    info.SetCurrentDriver(2);
    EXPECT_EQ(nullptr, CDriverFactory::CreateDriverIntstance(1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, CDriverFactory::CreateDriverIntstance(3, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED,
              Code([&] { CDriverFactory::CreateDriverIntstance(5, nullptr, nullptr, nullptr, nullptr); }));
    CDriverFactory::DestroyDriver(nullptr);
    CDriverFactory::DestroyDriverInfo(nullptr);
}

using PARAMS = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(StreamSettings, OpenValuesThenEachRegisterToItsParameter) {
    CRecordDriver driver;
    CStreamSettings settings(&driver);
    settings.SendOpenValues();
    EXPECT_EQ((PARAMS{{0, 1}, {1, 512}, {2, 256}, {3, 40}, {4, 0}, {5, 1}, {8, 200}}), driver.Params);
    struct CASE {
        uint64_t Address;
        uint32_t Value;
        PARAMS Sent;  // what reaches the driver
    };
    for (const CASE& c : {CASE{0x400, 0, {{0, 0}}}, CASE{0x404, 9, {{1, 9}}}, CASE{0x408, 7, {{2, 7}}},
                          CASE{0x41C, 15, {{3, 15}}}, CASE{0x420, 3, {{4, 3}}}, CASE{0x424, 500, {{8, 500}}},
                          CASE{0x428, 60, {{9, 60}}}, CASE{0x42C, 300, {}}}) {
        driver.Params.clear();
        settings.Write(c.Address, c.Value);
        EXPECT_EQ(c.Sent, driver.Params) << std::hex << c.Address;
    }
    EXPECT_EQ(300u, settings.MaxQueue());
}

TEST(StreamSettings, ZeroQueueBuffersIsRefusedAndTheValueKept) {
    CRecordDriver driver;
    CStreamSettings settings(&driver);
    EXPECT_EQ(450u, settings.MaxQueue());
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, Code([&] { settings.Write(CStreamSettings::REG_MAX_QUEUE, 0); }));
    EXPECT_EQ(450u, settings.MaxQueue());
    EXPECT_TRUE(driver.Params.empty());
}

// The driver is asked again only once 900 ms have passed on the clock since the last time it was.
TEST(StatisticsCache, AsksTheDriverAtMostOncePerPeriod) {
    CRecordDriver driver;
    uint64_t nowMs = 1000000;
    CStatisticsCache cache(&driver, [&] { return nowMs; });
    struct STEP {
        uint64_t AdvanceMs;
        int Reads;  // driver calls so far
    };
    for (const STEP& step : {STEP{0, 1}, STEP{0, 1}, STEP{899, 1}, STEP{1, 2}, STEP{500, 2}, STEP{400, 3}, STEP{5000, 4}}) {
        nowMs += step.AdvanceMs;
        const STREAM_STATISTIC_INFO values = cache.Read();
        EXPECT_EQ(step.Reads, driver.StatisticReads) << "at " << nowMs;
        EXPECT_EQ(uint64_t(step.Reads), values.Counter[4]) << "the values of the last driver call";
    }
}

}  // namespace
