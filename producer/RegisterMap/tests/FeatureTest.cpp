/*
 * Exercises byte-sized and stacked access through CFeature against a real CRegisterMap instead of
 * a mock, so each result can be checked on both sides. The fixture builds a fresh four-register
 * map for each test, and the raw getters then show what a write really left behind. Size and count
 * arguments go in as the request and come back as the amount done, also when the call throws, so
 * many tests check the error code and the count together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Errors/TLException.h"
#include "RegisterMap/Feature.h"
#include "RegisterMap/RegisterMap.h"

using namespace GenICam::Client;

namespace {


// Gives 0 for a call that returns normally, so success and failure can be compared in one
// expression. Only CTLException is caught; another exception type escapes and fails the test.
template <typename Call>
int32_t CodeOf(Call&& call) {
    try {
        call();
        return 0;
    } catch (const CTLException& e) {
        return e.code();
    }
}

// 0x0 RW 0x11223344, 0x4 RW 0x55667788, 0x8 WO, 0xC RO; nothing at 0x10.
class FeatureTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so map has to stay declared ahead of feature, which
    // is given its address.
    FeatureTest() : map(100), feature(&map) {
        map.AddReg(0x0, RW, 0x11223344, false, nullptr, nullptr, nullptr);
        map.AddReg(0x4, RW, 0x55667788, false, nullptr, nullptr, nullptr);
        map.AddReg(0x8, WO, 0x99AABBCC, false, nullptr, nullptr, nullptr);
        map.AddReg(0xC, RO, 0xDDEEFF00, false, nullptr, nullptr, nullptr);
    }
    CRegisterMap map;
    CFeature feature;
};

}  // namespace

// Register 0x0 holds 0x11223344, so its bytes from the lowest up are 44, 33, 22, 11 and a two-byte
// read gives the first two.
TEST_F(FeatureTest, PartialReadsGiveTheLowBytes) {
    uint8_t bytes[2] = {};
    size_t size = 2;
    feature.ReadData(0x0, bytes, &size);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(bytes[0], 0x44);
    EXPECT_EQ(bytes[1], 0x33);
}

// AA and BB replace the low bytes 44 and 33 while 1122 is kept from the read, which gives
// 0x1122BBAA.
TEST_F(FeatureTest, PartialWordWritesReadModifyWrite) {
    const uint8_t two[] = {0xAA, 0xBB};
    size_t size = 2;
    feature.WriteData(0x0, two, &size);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(map.GetRegValue(0x0), 0x1122BBAAu);

    size = 2;  // the read half needs the read bit
    EXPECT_EQ(CodeOf([&] { feature.WriteData(0x8, two, &size); }), -1005);
    EXPECT_EQ(map.GetRegValue(0x8), 0x99AABBCCu);

    const uint32_t word = 7;  // a whole word needs no read
    size = 4;
    feature.WriteData(0x8, &word, &size);
    EXPECT_EQ(map.GetRegValue(0x8), 7u);

    // Six bytes split into a whole word, 0x04030201 for 0x0, and two bytes merged into 0x55667788
    // at 0x4.
    const uint8_t six[] = {1, 2, 3, 4, 5, 6};
    size = 6;
    feature.WriteData(0x0, six, &size);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(map.GetRegValue(0x0), 0x04030201u);
    EXPECT_EQ(map.GetRegValue(0x4), 0x55660605u);  // keeps its upper two bytes
}

TEST_F(FeatureTest, RunsDeliverWhatWasReadBeforeAFailure) {
    std::vector<uint8_t> bytes(10, 0xEE);
    size_t size = 10;
    // The fixture's write-only 0x8 would stop the run, so it is opened first; ten bytes are then
    // two words and half of 0xC.
    map.SetRegAccess(0x8, RW);
    feature.ReadData(0x4, bytes.data(), &size);  // 0x4, 0x8, 0xC
    EXPECT_EQ(size, 10u);

    size = 10;  // 0x8, 0xC, then nothing at 0x10
    std::fill(bytes.begin(), bytes.end(), 0xEE);
    EXPECT_EQ(CodeOf([&] { feature.ReadData(0x8, bytes.data(), &size); }), -1015);
    EXPECT_EQ(size, 8u);
    uint32_t first;
    std::memcpy(&first, bytes.data(), 4);
    EXPECT_EQ(first, 0x99AABBCCu);
    EXPECT_EQ(bytes[8], 0xEE);  // nothing delivered past the failure

    map.SetRegAccess(0x8, WO);  // a read that stops at a write-only register
    size = 12;
    EXPECT_EQ(CodeOf([&] { feature.ReadData(0x4, bytes.data(), &size); }), -1005);
    EXPECT_EQ(size, 4u);
}

TEST_F(FeatureTest, ParameterChecks) {
    uint32_t word = 0;
    size_t size = 4;
    // The size is reset to 0 on refusal, so a caller does not take the 4 it passed in for
    // delivered bytes.
    EXPECT_EQ(CodeOf([&] { feature.ReadData(0x102, &word, &size); }), -1015);
    EXPECT_EQ(size, 0u);
    size = 0;
    EXPECT_EQ(CodeOf([&] { feature.ReadData(0x0, &word, &size); }), -1009);
    EXPECT_EQ(CodeOf([&] { feature.WriteData(0x0, nullptr, &size); }), -1009);
    EXPECT_EQ(CodeOf([&] { feature.ReadData(0x0, &word, nullptr); }), -1009);
    EXPECT_EQ(CodeOf([] { CFeature(nullptr); }), -1001);
    size = 8;  // far beyond any register: refused up front, nothing delivered
    uint32_t two[2] = {};
    EXPECT_EQ(CodeOf([&] { feature.ReadData(0x199999999999999Cull, two, &size); }), -1015);
    EXPECT_EQ(size, 0u);
}

TEST_F(FeatureTest, StackedCountsReportTheEntriesDone) {
    uint32_t values[3] = {};
    // The middle entry names a missing register, so one entry is done and the count drops from 3
    // to 1.
    PORT_REGISTER_STACK_ENTRY entries[] = {{0x0, &values[0], 4}, {0x10, &values[1], 4}, {0xC, &values[2], 4}};
    size_t count = 3;
    EXPECT_EQ(CodeOf([&] { feature.ReadDataStacked(entries, &count); }), -1015);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(values[0], 0x11223344u);

    count = 0;
    EXPECT_EQ(CodeOf([&] { feature.WriteDataStacked(entries, &count); }), -1009);
    count = 2;
    // A null array also resets the count, here from 2 to 0.
    EXPECT_EQ(CodeOf([&] { feature.WriteDataStacked(nullptr, &count); }), -1009);
    EXPECT_EQ(count, 0u);

    entries[1].Address = 0x4;
    count = 3;
    EXPECT_EQ(CodeOf([&] { feature.ReadRegisterStacked(entries, &count); }), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(values[2], 0xDDEEFF00u);

    // Entries 0x0 and 0x4 are written before 0x10 fails; the count says 2 and the first write
    // stays.
    values[0] = 0xAB;
    entries[2].Address = 0x10;
    count = 3;
    EXPECT_EQ(CodeOf([&] { feature.WriteRegisterStacked(entries, &count); }), -1015);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(map.GetRegValue(0x0), 0xABu);

    entries[0].Address = 0x2;
    count = 3;
    EXPECT_EQ(CodeOf([&] { feature.ReadRegisterStacked(entries, &count); }), -1015);
}

TEST_F(FeatureTest, StackedEntriesMayLieAtAnyAddress) {
    // The GenTL record is packed: a caller may hand an array that is not 8-byte aligned.
    alignas(8) unsigned char storage[1 + 2 * sizeof(PORT_REGISTER_STACK_ENTRY)] = {};
    auto* entries = reinterpret_cast<PORT_REGISTER_STACK_ENTRY*>(storage + 1);
    uint16_t low = 0;
    uint32_t word = 0;
    entries[0] = {0x0, &low, 2};
    entries[1] = {0xC, &word, 4};
    size_t count = 2;
    feature.ReadDataStacked(entries, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(low, 0x3344u);
    EXPECT_EQ(word, 0xDDEEFF00u);
    // EXPECT_EQ takes its arguments by reference, hence the copy.
    const size_t firstSize = entries[0].Size;  // no reference to a packed member
    EXPECT_EQ(firstSize, 2u);
}
