/*
 * Checks small helpers that need no producer: splitting text, formatting addresses and messages,
 * and an event that can be waited on.
 */
#include <gtest/gtest.h>

#include "TLClassMain/StringHelper.h"
#include "os/CountEvent.h"

namespace {

using Pieces = std::vector<std::string>;

// N separators give N + 1 pieces, so "a;;b;" gives four, two of them empty. An empty text is the
// exception and gives none.
TEST(SplitStringTest, KeepsEveryPieceBetweenSeparators) {
    const struct {
        std::string Text;
        std::string Separator;
        Pieces Expected;
    } cases[] = {
        {"ZvGVTL.cti;ZvUSBTL.cti;ZvU3VTL.cti", ";", {"ZvGVTL.cti", "ZvUSBTL.cti", "ZvU3VTL.cti"}},
        {"", ";", {}},
        {";", ";", {"", ""}},
        {"alone", ";", {"alone"}},
        {"a;;b;", ";", {"a", "", "b", ""}},
        {";a", ";", {"", "a"}},
        {"a<>b<>", "<>", {"a", "b", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.Expected, SplitString(c.Text, c.Separator)) << c.Text;
    }
}

TEST(AddressTextTest, IpIsMostSignificantByteFirst) {
    // Byte by byte: C0 is 192, A8 is 168, 00 is 0 and 0A is 10.
    EXPECT_EQ("192.168.0.10", IpToString(0xC0A8000Au));
    EXPECT_EQ("0.0.0.0", IpToString(0));
    EXPECT_EQ("255.255.255.255", IpToString(0xFFFFFFFFu));
}

TEST(AddressTextTest, MacIsSixUpperCasePairsOfTheLow48Bits) {
    EXPECT_EQ("00-00-00-00-00-00", MacToString(0));
    EXPECT_EQ("00-1A-2B-3C-4D-EF", MacToString(0x001A2B3C4DEFull));
    EXPECT_EQ(MacToString(0x001A2B3C4DEFull), MacToString(0xFFFF001A2B3C4DEFull));
}

TEST(FormatStringTest, CutsAt1023Characters) {
    EXPECT_EQ("7-x", FormatString("%d-%s", 7, "x"));
    EXPECT_EQ(std::string(1023, 'a'), FormatString("%s", std::string(2000, 'a').c_str()));
}

TEST(CountEventTest, ClearTakesStaleSignals) {
    GenICam::Client::CCountEvent event;
    event.Set();
    event.Set();
    // Both signals must go, or the wait below would succeed at once.
    event.Clear();
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
}

}  // namespace
