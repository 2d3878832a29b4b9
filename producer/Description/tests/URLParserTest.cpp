// The version numbers taken from a description's file name, and the refusals of names without
// the version's flags.
#include <gtest/gtest.h>

#include <string>

#include "Description/URLParser.h"
#include "Errors/TLException.h"

using GenICam::Client::CTLException;
using GenICam::Client::CURLParser;

namespace {

// The text is a std::string rather than a char pointer so that a case can hold a zero byte.
struct VERSION_CASE {
    std::string text;
    int32_t major, minor, subMinor;
};

class URLParserVersions : public testing::TestWithParam<VERSION_CASE> {};

TEST_P(URLParserVersions, TakesTheNumbersBetweenTheFlags) {
    const VERSION_CASE& c = GetParam();
    const CURLParser parser(c.text.data(), c.text.size());
    EXPECT_EQ(parser.GetMajorVersion(), c.major) << c.text;
    EXPECT_EQ(parser.GetMinorVersion(), c.minor) << c.text;
    EXPECT_EQ(parser.GetSubMinorVersion(), c.subMinor) << c.text;
}

// Where both flags are present in the wrong order, as in "a.zip_V1.2.3", the parser does not throw
// but leaves all three numbers 0. The twenty nines exceed int32_t, so that field stops at
// INT32_MAX and the next one is still read as 1. The last case needs its explicit length of 20 (10
// characters, the zero, 9 more), because a plain literal would end at the zero.
INSTANTIATE_TEST_SUITE_P(
    Names, URLParserVersions,
    testing::Values(VERSION_CASE{"Camera_V1.2.3.zip", 1, 2, 3},
                    VERSION_CASE{"x_V2.10.zip", 2, 10, 0},                      // missing field stays 0
                    VERSION_CASE{"x_Vabc.zip", 0, 0, 0},                        // no digits
                    VERSION_CASE{"x_V7b.8c.9d.zip", 7, 8, 9},                   // leading digits only
                    VERSION_CASE{"x_V1.2.3.4.zip", 1, 2, 3},                    // a fourth field is ignored
                    VERSION_CASE{"Local:a_V3.1.4.zip;10000;2C00", 3, 1, 4},     // a whole local URL
                    VERSION_CASE{"first_V5.zip_V9.9.9.zip", 5, 0, 0},           // the first flags win
                    VERSION_CASE{"a.zip_V1.2.3", 0, 0, 0},                      // end flag before the start
                    VERSION_CASE{"x_V99999999999999999999.1.zip", INT32_MAX, 1, 0},  // no overflow
                    VERSION_CASE{std::string("x_V4.5.zip\0_V6.7.zip", 20), 4, 5, 0}));

// The 11 characters are "x_V1.2", the zero and ".zip". The end flag lies behind the zero, so it
// counts as missing although the length given covers it.
TEST(URLParser, StopsAtAnEmbeddedZero) {
    const std::string text("x_V1.2\0.zip", 11);
    try {
        CURLParser parser(text.data(), text.size());
        FAIL() << "parsed past the zero";
    } catch (const CTLException& error) {
        EXPECT_EQ(error.code(), -1001);
    }
}

// The minor number must still read 2: cutting the long field must not shift where the next one
// starts.
TEST(URLParser, LongFieldIsCutAtSixtyThreeCharacters) {
    // Sixty-three zeros then a 7: the 7 lies past the cut, so the field reads 0.
    const std::string text = "x_V" + std::string(63, '0') + "7.2.zip";
    const CURLParser parser(text.data(), text.size());
    EXPECT_EQ(parser.GetMajorVersion(), 0);
    EXPECT_EQ(parser.GetMinorVersion(), 2);
}

// The message is the bare text, without the code, function and line that the exception puts in
// front of it.
struct REFUSAL_CASE {
    std::string text;
    std::string message;
};

class URLParserRefusals : public testing::TestWithParam<REFUSAL_CASE> {};

TEST_P(URLParserRefusals, NamesTheMissingFlag) {
    const REFUSAL_CASE& c = GetParam();
    try {
        CURLParser parser(c.text.data(), c.text.size());
        FAIL() << c.text;
    } catch (const CTLException& error) {
        EXPECT_EQ(error.code(), -1001);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. It ends at "line[" to stay independent of the line number that follows.
        const std::string expected = "{-1001}{GenICam::Client::CURLParser::CURLParser:line[";
        EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0u) << error.what();
        EXPECT_NE(std::string(error.what()).find("{TL Error:" + c.message + "}"), std::string::npos) << error.what();
    }
}

// The empty text lacks both flags and is refused for the start flag, which fixes the order in
// which the two are reported.
INSTANTIATE_TEST_SUITE_P(
    Names, URLParserRefusals,
    testing::Values(REFUSAL_CASE{"Camera_V1.2.3.xml", "Can not find the end flag '.zip' from the remote URL."},
                    REFUSAL_CASE{"Camera1.2.3.zip", "Can not find the start flag '_V' from the remote URL."},
                    REFUSAL_CASE{"", "Can not find the start flag '_V' from the remote URL."}));

}  // namespace
