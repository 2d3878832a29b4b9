// The framework's text helpers: environment references in texts, fixed-size fields, and the
// conversion to wide characters.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Module/Helper.h"

using namespace GenICam::Client;

namespace {

// Each test runs against the same set of variables in the real process environment, so SetUp
// writes them anew and TearDown removes them again.
class ExpandEnvironmentVariablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZV_HELPER_DIR", "/opt/my cams", 1);
        setenv("ZV_HELPER_NAME", "cam", 1);
        setenv("ZV_HELPER_EMPTY", "", 1);
        // The value is itself a reference, which lets a test show that inserted values are not
        // expanded a second time.
        setenv("ZV_HELPER_NESTED", "$(ZV_HELPER_NAME)", 1);
    }
    void TearDown() override {
        // ZV_HELPER_LONG is set by only one test, but clearing it here covers a test that stops
        // early; unsetting a name that does not exist does no harm.
        for (const char* name : {"ZV_HELPER_DIR", "ZV_HELPER_NAME", "ZV_HELPER_EMPTY", "ZV_HELPER_NESTED",
                                 "ZV_HELPER_LONG"}) {
            unsetenv(name);
        }
    }
};

struct EXPAND_CASE {
    const char* Text;
    bool EscapeBlanks;
    const char* Expected;
};

TEST_F(ExpandEnvironmentVariablesTest, ReplacesReferencesLeftToRight) {
    // The rows pair up to show that blanks become %20 in literal text and in inserted values
    // alike, and only when asked for. A reference without its closing parenthesis stays in the
    // text as it is, even after an earlier one was replaced.
    const EXPAND_CASE cases[] = {
        {"$(ZV_HELPER_DIR)/$(ZV_HELPER_NAME).xml", false, "/opt/my cams/cam.xml"},
        {"$(ZV_HELPER_DIR)/$(ZV_HELPER_NAME).xml", true, "/opt/my%20cams/cam.xml"},
        {"file:///a b/$(ZV_HELPER_NAME", false, "file:///a b/$(ZV_HELPER_NAME"},
        {"file:///a b/$(ZV_HELPER_NAME", true, "file:///a%20b/$(ZV_HELPER_NAME"},
        {"$(ZV_HELPER_NAME) then $(unclosed", false, "cam then $(unclosed"},
        {"[$(ZV_HELPER_EMPTY)]", false, "[]"},
        {"$(ZV_HELPER_NESTED)", false, "$(ZV_HELPER_NAME)"},
        {"no references", true, "no%20references"},
    };
    for (const EXPAND_CASE& row : cases) {
        EXPECT_EQ(row.Expected, ExpandEnvironmentVariables(row.Text, row.EscapeBlanks)) << row.Text;
    }
}

TEST_F(ExpandEnvironmentVariablesTest, MissingAndOversizedValuesThrowTheirTexts) {
    try {
        ExpandEnvironmentVariables("a/$(ZV_HELPER_MISSING)/b", false);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("Environment variable 'ZV_HELPER_MISSING' not found", error.what());
    }
    // The limit is tested from both sides: 255 characters still expand, 256 throw.
    setenv("ZV_HELPER_LONG", std::string(255, 'x').c_str(), 1);
    EXPECT_EQ(std::string(255, 'x'), ExpandEnvironmentVariables("$(ZV_HELPER_LONG)", false));
    setenv("ZV_HELPER_LONG", std::string(256, 'x').c_str(), 1);
    try {
        ExpandEnvironmentVariables("$(ZV_HELPER_LONG)", false);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ("Environment variable's content too large (must be <256 chars)", error.what());
    }
}

TEST(StringFromFieldTest, TakesTheTextUpToItsZeroWithinTheField) {
    // The letters behind the zero must never show up in a result, while the second field has no
    // zero at all: there the flag decides between an empty text and the whole field.
    const char terminated[8] = {'a', 'b', 'c', '\0', 'x', 'y', 'z', 'w'};
    const char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ("abc", StringFromField(terminated, sizeof terminated, false));
    EXPECT_EQ("abc", StringFromField(terminated, sizeof terminated, true));
    EXPECT_EQ("", StringFromField(full, sizeof full, false));
    EXPECT_EQ("abcd", StringFromField(full, sizeof full, true));
    // A size of zero gives an empty text even with the flag set, and a size of 2 ends before the
    // zero, so "ab" counts as unterminated.
    EXPECT_EQ("", StringFromField(terminated, 0, true));
    EXPECT_EQ("ab", StringFromField(terminated, 2, true));
}

TEST(CharToWcharTest, ConvertsWithTheZeroIntoWhatTheBufferHolds) {
    wchar_t buffer[4] = {L'?', L'?', L'?', L'?'};
    // The result counts the terminating zero, so "abc" gives 4 and exactly fills the buffer.
    EXPECT_EQ(4, Helper::charTowchar("abc", buffer, sizeof buffer));
    EXPECT_EQ(std::wstring(L"abc"), std::wstring(buffer));
    EXPECT_EQ(1, Helper::charTowchar("", buffer, sizeof buffer));
    EXPECT_EQ(L'\0', buffer[0]);
    // The size is in bytes: a text with its zero beyond it converts nothing.
    EXPECT_EQ(0, Helper::charTowchar("abcd", buffer, sizeof buffer));
    // One byte less leaves room for only three whole wide characters, so the zero no longer fits.
    EXPECT_EQ(0, Helper::charTowchar("abc", buffer, sizeof buffer - 1));

    // The unary plus turns each captureless lambda into a plain function pointer; without it the
    // two would have different types and could not share one list.
    for (const auto& call : {+[](wchar_t* out) { Helper::charTowchar(nullptr, out, 16); },
                             +[](wchar_t*) { Helper::charTowchar("abc", nullptr, 16); }}) {
        try {
            call(buffer);
            FAIL() << "no error";
        } catch (const CTLException& error) {
            EXPECT_EQ(GC_ERR_ERROR, error.code());
            EXPECT_NE(std::string::npos, std::string(error.what()).find("Unexpect Error.")) << error.what();
        }
    }
}

TEST(CharToWcharTest, FollowsTheProcessEncoding) {
    // The name is copied because a later setlocale call may overwrite the storage the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    wchar_t buffer[8] = {};
    // This relies on the process still being in its startup "C" locale, where the two bytes of the
    // accented letter do not convert.
    EXPECT_EQ(0, Helper::charTowchar("caf\xC3\xA9", buffer, sizeof buffer));
    // The locale may not be installed, in which case this half is skipped. With it, the two bytes
    // become one character: four characters and the zero make 5.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) {
        EXPECT_EQ(5, Helper::charTowchar("caf\xC3\xA9", buffer, sizeof buffer));
        EXPECT_EQ(std::wstring(L"caf\u00E9"), std::wstring(buffer));
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
