/*
 * Checks the formatter, the status code ranges, the exception text and the per-thread record. No
 * test sets an ErrorPolicy, so the expected categories and the text "No Error" are the defaults. A
 * record lives as long as its thread, so tests that need a fresh one start a thread of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "TLException.h"
#include "TLIError.h"

using namespace GenICam::Client;

TEST(FormatString, WindowsLengthModifiersPrintTheSameText) {
    struct CASE {
        std::string got;
        const char* expected;
    };
    // Several rows pass an argument whose size differs from what the placeholder asks for. For
    // %hd, 70000 keeps its low 16 bits: 70000 - 65536 = 4464. In the last row the '*' takes 4 as
    // the width and leaves 7 as the value.
    const CASE cases[] = {
        {FormatString("Interface Index %ld is out of range", 7u), "Interface Index 7 is out of range"},
        {FormatString("0x%X", -1), "0xFFFFFFFF"},
        {FormatString("0x%X", int64_t{0x123456789}), "0x23456789"},  // %X keeps 32 bits
        {FormatString("%I64u", uint64_t{0x123456789}), "4886718345"},
        {FormatString("%I64X", uint64_t{0xABCDEF012345}), "ABCDEF012345"},
        {FormatString("%llu/%zu", uint64_t{5}, size_t{6}), "5/6"},
        {FormatString("%d", uint32_t{0xFFFFFFFF}), "-1"},
        {FormatString("%hd", 70000), "4464"},
        {FormatString("%08x|%-4d|%+d", 0xab, 3, 4), "000000ab|3   |+4"},
        {FormatString("Invalid interface ID %s", std::string("U3V")), "Invalid interface ID U3V"},
        {FormatString("%s", static_cast<const char*>(nullptr)), "(null)"},
        {FormatString("%.2f", 1.5), "1.50"},
        {FormatString("100%% %c", 'x'), "100% x"},
        {FormatString("%*d", 4, 7), "   7"},
    };
    for (const CASE& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(FormatString, MismatchedOrMissingArgumentsNeverReadGarbage) {
    // Both arguments are present but in the wrong order: %s meets 5 and %d meets "x".
    EXPECT_EQ(FormatString("%s and %d", 5, "x"), "<?> and <?>");
    EXPECT_EQ(FormatString("%d %d", 1), "1 <?>");
    // A lone percent sign at the end prints nothing, not even the marker.
    EXPECT_EQ(FormatString("tail %"), "tail ");
}

// The limit is reached along four paths: one long argument, plain characters of the format, a
// second argument with only 23 characters of room left, and padding from a large width.
TEST(FormatString, OutputIsCutAt1023Characters) {
    const std::string big(5000, 'a');
    EXPECT_EQ(FormatString("%s", big).size(), FORMAT_STRING_MAX);
    EXPECT_EQ(FormatString(big.c_str()).size(), FORMAT_STRING_MAX);
    EXPECT_EQ(FormatString("%s%s", std::string(1000, 'b'), big).size(), FORMAT_STRING_MAX);
    EXPECT_EQ(FormatString("%2000d", 1).size(), FORMAT_STRING_MAX);
}

// Covers both ends of the 0x8001 to 0x8FFF range, and codes with higher bits set.
TEST(IsDeviceStatusCode, Ranges) {
    const struct {
        int32_t code;
        bool expected;
    } cases[] = {{0x8000, false}, {0x8001, true},  {0x8FFF, true},  {0x9000, false}, {0xA001, true},
                 {0xAFFF, true},  {0xC000, true},  {0xB000, false}, {0x0101, false}, {0x1A000, true},
                 {-1001, false},  {-1022, false},  {0, false}};
    for (const auto& c : cases) EXPECT_EQ(IsDeviceStatusCode(c.code), c.expected) << std::hex << c.code;
}

// The code prints in decimal, so 0x8002 reads 32770, and it alone selects the category.
TEST(CTLException, TextNamesCodeFunctionLineAndKind) {
    const CTLException tl("GenICam::Client::GCReadPort", 247, -1006, "Invilid Port Handle");
    EXPECT_STREQ(tl.what(), "{-1006}{GenICam::Client::GCReadPort:line[247]}{TL Error:Invilid Port Handle}");
    EXPECT_EQ(tl.code(), -1006);
    const CTLException device("F", 1, 0x8002, "m");
    EXPECT_STREQ(device.what(), "{32770}{F:line[1]}{USB3 Vision Error:m}");
    const CTLException copy = device;
    EXPECT_STREQ(copy.what(), device.what());
}

namespace GenICam {
namespace Client {
// Sits inside the namespaces so that the signature the macro sees carries the full qualification.
struct CThrower {
    void Throw(int) { THROW_TL_EXCEPTION(-1009, "Invalid parameter %d", 3); }
};
}  // namespace Client
}  // namespace GenICam

TEST(CTLException, MacroNamesTheQualifiedMethod) {
    try {
        CThrower().Throw(0);
        FAIL();
    } catch (const CTLException& e) {
        // rfind with position 0 can match only at the start, which makes this a prefix test. It
        // stops before the line number, so moving the code doesn't break it.
        EXPECT_EQ(std::string(e.what()).rfind("{-1009}{GenICam::Client::CThrower::Throw:line[", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("{TL Error:Invalid parameter 3}"), std::string::npos);
    }
}

TEST(CTLIError, EachThreadHasItsOwnRecord) {
    CTLIError& mine = CTLIError::GetInstance();
    mine.Set(-1004, "mine");
    std::thread other([] {
        CTLIError& record = CTLIError::GetInstance();
        EXPECT_EQ(record.GetCode(), 0);
        EXPECT_EQ(record.GetText(), "No Error");
        record.Set(-1009, nullptr);  // keeps the text
        EXPECT_EQ(record.GetCode(), -1009);
        EXPECT_EQ(record.GetText(), "No Error");
    });
    // The other thread must have finished writing before this record is checked; otherwise the
    // comparison would prove nothing.
    other.join();
    EXPECT_EQ(mine.GetCode(), -1004);
    EXPECT_EQ(mine.GetText(), "mine");
}

// The exception cuts its text to 1023 characters, exactly what the record holds beside its
// terminator. An ASSERT that fails here leaves only the lambda.
TEST(CTLIError, KeepsTheLongestFormattedTextWhole) {
    std::thread([] {
        const CTLException longest("F", 1, -1001, std::string(2 * FORMAT_STRING_MAX, 'x'));
        ASSERT_EQ(std::string(longest.what()).size(), FORMAT_STRING_MAX);
        CTLIError& record = CTLIError::GetInstance();
        record.Set(longest.code(), longest.what());
        EXPECT_EQ(record.GetText(), longest.what());
        record.Set(-1011, "short");  // a shorter text after it leaves no tail behind
        EXPECT_EQ(record.GetText(), "short");
        EXPECT_EQ(record.GetCode(), -1011);
    }).join();
}
