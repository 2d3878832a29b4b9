/*
 * Pins down how CRegisterMap behaves at its edges: which check answers first, what the port side
 * refuses and the raw side allows, and what a hook may do to a value. Most tests start from three
 * registers, one for each access kind, and add others where hooks, strings or wide values are
 * needed. Failing calls go through Outcome, which turns the exception into a code and message, so
 * whole tables of cases can run in one loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "Errors/TLException.h"
#include "RegisterMap/RegisterMap.h"
#include "gentl/GenTL.h"

using namespace GenICam::Client;

namespace {

// Runs the call and gives the code and message it failed with (0 when it succeeded).
template <typename Call>
std::pair<int32_t, std::string> Outcome(Call&& call) {
    // The prefix "Error:" is six characters long, so begin points at the message itself, and the
    // final -1 drops the closing brace. This relies on what() containing that prefix.
    try {
        call();
        return {0, ""};
    } catch (const CTLException& e) {
        const std::string text = e.what();  // ...{TL Error:<message>}
        const size_t begin = text.find("Error:") + 6;
        return {e.code(), text.substr(begin, text.size() - begin - 1)};
    }
}

// One register of each access kind; 0xC and above stay empty unless a test adds something there.
class RegisterMapTest : public ::testing::Test {
protected:
    RegisterMapTest() : map(100) {
        map.AddReg(0x0, RW, 0x11111111, false, nullptr, nullptr, nullptr);
        map.AddReg(0x4, WO, 0x22222222, false, nullptr, nullptr, nullptr);
        map.AddReg(0x8, RO, 0x33333333, false, nullptr, nullptr, nullptr);
    }
    CRegisterMap map;
};

}  // namespace

TEST_F(RegisterMapTest, AddressChecks) {
    // The order of the checks shows in the messages. The all-ones address is not a multiple of
    // four either, yet it answers "invalid", so that check comes first. 0x1999999999999998 / 4 is
    // 461168601842738790, the highest index allowed, so it gets as far as the lookup; the next
    // address, four higher, is refused as too large.
    const struct {
        uint64_t address;
        int32_t code;
        const char* message;
    } cases[] = {
        {0x2, -1015, "Address has to be multiples of four."},
        {0xFFFFFFFFFFFFFFFFull, -1015, "Address is invalid."},
        {0x1999999999999998ull, -1015, "Register 1999999999999998 is not available."},
        {0x199999999999999Cull, -1015, "Address too large: 0 <= 1844674407370955164 <= 461168601842738790"},
        {0x100, -1015, "Register 100 is not available."},
        {0x4, -1005, "Register 4 is not readable."},
    };
    for (const auto& c : cases) {
        const auto outcome = Outcome([&] { map.ReadReg(c.address); });
        EXPECT_EQ(outcome.first, c.code) << std::hex << c.address;
        EXPECT_EQ(outcome.second, c.message);
    }
    // These two getters do not throw for a register that is absent or misaligned: no access bits,
    // and no mark.
    EXPECT_EQ(map.GetRegAccess(0x100), 0u);
    EXPECT_FALSE(map.GetRegMark(0x2));
}

TEST_F(RegisterMapTest, PortWritesHonourAccessRawStoresDoNot) {
    EXPECT_EQ(Outcome([&] { map.WriteReg(0x8, 1); }).first, -1005);
    EXPECT_EQ(map.GetRegValue(0x8), 0x33333333u);
    map.SetRegValue(0x8, 1);
    EXPECT_EQ(map.ReadReg(0x8), 1u);
    EXPECT_EQ(map.GetRegValue(0x4), 0x22222222u);  // raw read of a write-only register
}

TEST_F(RegisterMapTest, HooksSeeAndChangeTheValue) {
    static std::atomic<int> writes{0};
    // The hook's change is stored, not just returned: 5 reads as 6, and the second read starts
    // from 6 and gives 7.
    const REG_CALLBACK readHook = [](uint64_t, uint32_t* value, void*) { *value += 1; };
    // A REG_CALLBACK is a plain function pointer, so the lambda cannot capture: the counter is
    // static and the map arrives as context. The raw store inside runs no hook, which is why the
    // counter ends at 1.
    const REG_CALLBACK resetHook = [](uint64_t address, uint32_t*, void* context) {
        ++writes;
        static_cast<CRegisterMap*>(context)->SetRegValue(address, 0);  // re-enters the write lock
    };
    map.AddReg(0x10, RW, 5, false, resetHook, &map, readHook);
    EXPECT_EQ(map.ReadReg(0x10), 6u);
    EXPECT_EQ(map.ReadReg(0x10), 7u);
    map.WriteReg(0x10, 9);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(map.GetRegValue(0x10), 0u);
    map.AddReg(0x10, RO, 1, true, nullptr, nullptr, nullptr);  // replaces, hooks included
    EXPECT_EQ(map.ReadReg(0x10), 1u);
    EXPECT_TRUE(map.GetRegMark(0x10));
}

// A hook that refuses a value leaves the register as it was, whichever path wrote it; what the
// hook accepts stays, also where the hook stores a value of its own first.
TEST_F(RegisterMapTest, ARefusedWriteLeavesTheRegisterAsItWas) {
    // Storing 0xDEAD first proves that a refusal restores the old value even after the hook has
    // changed the register. 0xDEAD is odd itself, so 8 can only be accepted if *value still holds
    // the written value after that store.
    const REG_CALLBACK refuseOdd = [](uint64_t address, uint32_t* value, void* context) {
        static_cast<CRegisterMap*>(context)->SetRegValue(address, 0xDEAD);
        if (*value % 2 != 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "odd value");
        static_cast<CRegisterMap*>(context)->SetRegValue(address, *value);
    };
    map.AddReg(0x10, RW, 4, false, refuseOdd, &map, nullptr);
    map.AddReg(0x14, RW, 6, false, refuseOdd, &map, nullptr);
    // The rows share both registers and depend on their order. From 4 and 6, WriteReg refuses 7;
    // the list then stores 8 and refuses 9, leaving 8 and 6; the block stores 10 and refuses 11,
    // leaving 10 and 6.
    const struct {
        const char* path;
        std::function<void()> write;
        uint32_t first, second;
    } rows[] = {
        {"WriteReg", [&] { map.WriteReg(0x10, 7); }, 4, 6},
        {"WriteRegList", [&] {
             const uint64_t addresses[] = {0x10, 0x14};
             const uint32_t values[] = {8, 9};
             size_t count = 2;
             map.WriteRegList(addresses, values, &count);
         }, 8, 6},
        {"WriteMem", [&] {
             const uint32_t values[] = {10, 11};
             size_t size = 8;
             map.WriteMem(0x10, values, &size);
         }, 10, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(Outcome(row.write).first, GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(map.GetRegValue(0x10), row.first);
        EXPECT_EQ(map.ReadReg(0x14), row.second);
    }
    map.WriteReg(0x14, 12);
    EXPECT_EQ(map.GetRegValue(0x14), 12u);
}

TEST_F(RegisterMapTest, ListsAndRunsStopAtTheFailingRegister) {
    // 0x0 and 0x8 are readable and 0xC does not exist, so two values are delivered before the
    // failure.
    const uint64_t addresses[] = {0x0, 0x8, 0xC};
    uint32_t values[3] = {};
    size_t count = 3;
    EXPECT_EQ(Outcome([&] { map.ReadRegList(addresses, values, &count); }).first, -1015);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(values[1], 0x33333333u);

    // Runs count in bytes: the read stops at write-only 0x4 after 4 bytes, the write below at
    // read-only 0x8 after 8.
    size_t size = 12;
    EXPECT_EQ(Outcome([&] { map.ReadMem(0x0, values, &size); }).first, -1005);
    EXPECT_EQ(size, 4u);

    const uint32_t data[] = {1, 2, 3};
    size = 12;
    EXPECT_EQ(Outcome([&] { map.WriteMem(0x0, data, &size); }).first, -1005);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(map.GetRegValue(0x4), 2u);  // nothing is rolled back
}

TEST_F(RegisterMapTest, RunChecks) {
    uint32_t buffer[4];
    // A size of 0 is a multiple of four, so it passes that check and fails with a different code
    // from 6.
    const struct {
        size_t size;
        uint32_t* buffer;
        int32_t code;
        const char* message;
    } cases[] = {{6, buffer, -1001, "uiSize has to be multiples of four."},
                 {0, buffer, -1009, "uiSize is not valid."},
                 {4, nullptr, -1009, "pBuffer is not valid."}};
    for (const auto& c : cases) {
        size_t size = c.size;
        const auto outcome = Outcome([&] { map.ReadMem(0x0, c.buffer, &size); });
        EXPECT_EQ(outcome.first, c.code);
        EXPECT_EQ(outcome.second, c.message);
    }
    EXPECT_EQ(Outcome([&] { map.ReadMem(0x0, buffer, nullptr); }).second, "piSize is not valid.");
    EXPECT_EQ(Outcome([&] { map.AddReg(0x20, 4, 0, false, nullptr, nullptr, nullptr); }).second,
              "iAccess is an unknown ACCESS value");
    // 2^61 slots lie above the highest index the map can address.
    EXPECT_EQ(Outcome([] { CRegisterMap(0x2000000000000000ull); }).first, -1001);
}

TEST_F(RegisterMapTest, StringsAndWideValues) {
    map.AddStringReg(0x100, RO, "ABCDEFGHIJ", 8, false, nullptr, nullptr, nullptr);
    EXPECT_EQ(map.GetRegValue(0x100), 0x44434241u);
    EXPECT_EQ(map.GetRegValue(0x104), 0x00474645u);

    map.AddReg64(0x200, RO, 0x1122334455667788ull, false, true, nullptr, nullptr, nullptr);
    EXPECT_EQ(map.GetRegValue(0x200), 0x55667788u);
    EXPECT_EQ(map.GetRegValue(0x204), 0x11223344u);
    EXPECT_EQ(map.GetRegValue64(0x200, true), 0x1122334455667788ull);
    // With lowWordFirst false the upper half goes to the lower address, so a reader has to pass
    // the same flag as the writer.
    map.SetRegValue64(0x200, 0xAABBCCDD00112233ull, false);
    EXPECT_EQ(map.GetRegValue(0x200), 0xAABBCCDDu);
    EXPECT_EQ(map.GetRegValue64(0x200, false), 0xAABBCCDD00112233ull);

    map.AddRegBlock(0x300, RO, nullptr, 8, false, nullptr, nullptr, nullptr);
    map.SetRegString(0x300, "xyz");
    EXPECT_EQ(map.GetRegValue(0x300), 0x007A7978u);
    // Nine characters need a third register at 0x308, but the block ends at 0x304.
    EXPECT_EQ(Outcome([&] { map.SetRegString(0x300, "123456789"); }).first, -1015);  // runs past the block
}
