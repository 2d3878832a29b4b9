// The cut of a payload into transfers, and the layout's register traffic with a camera.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "Errors/TLException.h"
#include "Module/CommonBase.h"
#include "Transfer/RingDeque.h"
#include "Transfer/TransferLayout.h"

using namespace GenICam::Client;

namespace {

// One expected cut: count full transfers, then up to two final ones. Size is the length requested,
// rounded up to the alignment; Data is the part of it that belongs to the payload. They differ
// where the payload's tail is shorter than one alignment unit.
struct LAYOUT_ROW {
    uint64_t payload;
    uint32_t count;
    uint32_t final1Size;
    uint32_t final1Data;
    uint32_t final2Size;
    uint32_t final2Data;
};

// A camera's register space for the layout: reads come from the map, writes are logged.
class CFakeCameraPort : public IPort {
public:
    std::map<uint64_t, uint64_t> registers;
    std::vector<std::pair<uint64_t, uint32_t>> writes;

    void ReadData(uint64_t address, void* pBuffer, size_t* piSize) override {
        // at() throws for an address the test did not set up, so an unexpected register read fails
        // the test instead of yielding zero.
        const uint64_t value = registers.at(address);
        std::memcpy(pBuffer, &value, *piSize);
    }
    void WriteData(uint64_t address, const void* pBuffer, size_t* piSize) override {
        uint32_t value = 0;
        std::memcpy(&value, pBuffer, sizeof(value));
        // ASSERT_EQ leaves the function on a mismatch, so a write that is not four bytes wide
        // fails the test and is not logged.
        ASSERT_EQ(*piSize, sizeof(value));
        writes.emplace_back(address, value);
    }
    void ReadDataStacked(PORT_REGISTER_STACK_ENTRY*, size_t*) override {}
    void WriteDataStacked(PORT_REGISTER_STACK_ENTRY*, size_t*) override {}
    void GetURL(char*, size_t*) override {}
    void GetPortInfo(PORT_INFO_CMD, INFO_DATATYPE*, void*, size_t*) override {}
    void GetNumPortURLs(uint32_t*) override {}
    void GetPortURLInfo(uint32_t, URL_INFO_CMD, INFO_DATATYPE*, void*, size_t*) override {}
};

constexpr uint64_t kSbrm = 0x10000;
constexpr uint64_t kSirm = 0x20000;

// Lays out the pointer chain the layout follows: 0x1D8 holds kSbrm, kSbrm + 0x20 holds kSirm, and
// the sizes lie at fixed offsets from kSirm.
CFakeCameraPort CameraWith(uint32_t siInfo, uint32_t leaderSize, uint32_t trailerSize, uint64_t payload) {
    CFakeCameraPort port;
    port.registers = {{0x1D8, kSbrm},           {kSbrm + 0x20, kSirm},        {kSirm, siInfo},
                      {kSirm + 0x08, payload},  {kSirm + 0x10, leaderSize},   {kSirm + 0x14, trailerSize}};
    return port;
}

}  // namespace

TEST(TransferLayoutTest, PayloadCutAtOneMiBAndAlignment1024) {
    // Worked row: 5038848 holds four transfers of 1048576, leaving 844544. Of that, 824 whole
    // units of 1024 make the first final transfer, 843776, and the last 768 bytes travel in a
    // second one of 1024. With 1000 there is no whole unit, so the padded tail moves up into the
    // first final transfer.
    const LAYOUT_ROW rows[] = {
        {3145728, 3, 0, 0, 0, 0},           {2621440, 2, 524288, 524288, 0, 0},
        {5038848, 4, 843776, 843776, 1024, 768}, {1000000, 0, 999424, 999424, 1024, 576},
        {1000, 0, 1024, 1000, 0, 0},        {1024, 0, 1024, 1024, 0, 0},
    };
    for (const LAYOUT_ROW& row : rows) {
        SCOPED_TRACE(row.payload);
        const PAYLOAD_TRANSFER_LAYOUT layout = CTransferLayout::ComputePayloadLayout(row.payload, 1048576, 1024);
        EXPECT_EQ(layout.TransferSize, 1048576u);
        EXPECT_EQ(layout.PayloadSize, row.payload);
        EXPECT_EQ(layout.TransferCount, row.count);
        EXPECT_EQ(layout.FinalTransfer1Size, row.final1Size);
        EXPECT_EQ(layout.FinalTransfer1DataSize, row.final1Data);
        EXPECT_EQ(layout.FinalTransfer2Size, row.final2Size);
        EXPECT_EQ(layout.FinalTransfer2DataSize, row.final2Data);
        // The consumer's memory receives exactly the payload.
        EXPECT_EQ(uint64_t{layout.TransferCount} * layout.TransferSize + layout.FinalTransfer1DataSize +
                      layout.FinalTransfer2DataSize,
                  row.payload);
    }
}

// The top byte is an exponent of two: 0x0A gives 2^10 = 1024 and 0x1F gives 2^31, the largest that
// fits 32 bits. From 0x20 on the result falls back to 1024. The lower 24 bits have no influence.
TEST(TransferLayoutTest, AlignmentFromTheTopByteOfSIInfo) {
    EXPECT_EQ(CTransferLayout::AlignmentFromSIInfo(0x00FFFFFF), 1u);
    EXPECT_EQ(CTransferLayout::AlignmentFromSIInfo(0x0A000000), 1024u);
    EXPECT_EQ(CTransferLayout::AlignmentFromSIInfo(0x1F000000), 0x80000000u);
    EXPECT_EQ(CTransferLayout::AlignmentFromSIInfo(0x20000000), 1024u);
    EXPECT_EQ(CTransferLayout::AlignmentFromSIInfo(0xFF000000), 1024u);
}

TEST(TransferLayoutTest, ReadsRoundsAndWritesTheSixRegistersInOrder) {
    CFakeCameraPort port = CameraWith(0x0A000000, 52, 36, 5038848);
    CTransferLayout layout(&port);
    const LEADER_TRAILER_LAYOUT records = layout.GetLeaderTrailerLayout();
    // 52 and 36 are both rounded up to one unit of 1024.
    EXPECT_EQ(records.LeaderSize, 1024u);
    EXPECT_EQ(records.TrailerSize, 1024u);
    EXPECT_EQ(records.Alignment, 1024u);
    EXPECT_EQ(layout.GetStreamControlAddress(), kSirm + 4);
    // Payload and transfer size are both in place before ApplyLayout, whose final sizes derive
    // from them.
    layout.UpdatePayloadSize();
    layout.SetTransferSize(1048576);
    layout.ApplyLayout();
    // Comparing the whole log checks order and number of writes as well as values. The last
    // register gets the rounded 1024, not the 768 payload bytes inside it.
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {
        {kSirm + 0x18, 1024}, {kSirm + 0x2C, 1024}, {kSirm + 0x1C, 1048576},
        {kSirm + 0x20, 4},    {kSirm + 0x24, 843776}, {kSirm + 0x28, 1024}};
    EXPECT_EQ(port.writes, expected);
}

TEST(TransferLayoutTest, AlignmentOneKeepsSizesUnrounded) {
    // Exponent 0 means an alignment of 2^0 = 1, which leaves 52 and 36 as they are.
    CFakeCameraPort port = CameraWith(0x00000000, 52, 36, 1000);
    CTransferLayout layout(&port);
    EXPECT_EQ(layout.GetLeaderTrailerLayout().LeaderSize, 52u);
    EXPECT_EQ(layout.GetLeaderTrailerLayout().TrailerSize, 36u);
}

TEST(TransferLayoutTest, SizesBeyondOneRequestAreRefused) {
    struct CASE {
        uint32_t siInfo, leader, trailer;
    };
    // Each row breaks the limit its own way: 52 rounded up to 2^31, a leader size whose rounding
    // would overflow 32 bits, and a trailer one byte above 4194304.
    const CASE cases[] = {
        {0x1F000000, 52, 36},   // alignment 2^31
        {0x0A000000, 0xFFFFFFFF, 36},  // would wrap when rounded
        {0x0A000000, 52, 4194305},
    };
    for (const CASE& c : cases) {
        CFakeCameraPort port = CameraWith(c.siInfo, c.leader, c.trailer, 1000);
        try {
            CTransferLayout layout(&port);
            ADD_FAILURE() << c.siInfo << " " << c.leader << " " << c.trailer;
        } catch (const CTLException& error) {
            EXPECT_EQ(error.code(), GC_ERR_INVALID_PARAMETER);
        }
    }
    try {
        // A missing port is reported with a different code than a bad size.
        CTransferLayout layout(nullptr);
        ADD_FAILURE();
    } catch (const CTLException& error) {
        EXPECT_EQ(error.code(), GC_ERR_ERROR);
    }
}

TEST(RingDequeTest, KeepsOrderAcrossWrapAndGrowth) {
    CRingDeque<int> queue;
    queue.reserve(4);
    // Each round pushes three and pops three, so the queue ends empty while its ends have moved.
    // The 40 pushes that follow then start from a shifted position and exceed the four reserved
    // places.
    for (int round = 0; round < 3; ++round) {
        queue.push_back(1);
        queue.push_back(2);
        queue.push_front(0);
        queue.pop_front();
        queue.pop_front();
        queue.pop_front();
    }
    for (int i = 0; i < 40; ++i) queue.push_back(i);
    // Pushed after the growth, so the sequence read back must start at -1 and run to 39, 41 values
    // in all.
    queue.push_front(-1);
    ASSERT_EQ(queue.size(), 41u);
    for (int i = -1; i < 40; ++i) {
        EXPECT_EQ(queue.front(), i);
        queue.pop_front();
    }
    EXPECT_TRUE(queue.empty());
}
