/*
 * Checks the text format in which the features of three node maps (remote device, local device,
 * stream) are saved and loaded. Table tests cover the lower steps on plain strings: cutting a file
 * into a header and tagged sections, reading one header value, and building a section tag. The
 * fixture tests then run CFeatureFile on small real node maps, where the maps are the state shared
 * between a save and a load. Failures come in two kinds: a malformed or unsuitable file throws
 * before a map is written, while a single feature that can't be set is reported in the list that
 * Load returns.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include <GenApi/GenApi.h>

#include "TLClassFeature/DeviceSettingsFile.h"
#include "TLClassFeature/FeatureFile.h"

namespace {

// A node map without registers: a model name and one persistent feature of the given name.
std::string Description(const std::string& model, const std::string& feature) {
    // The feature is an integer that starts at 1 and accepts 0 to 100. The tests lean on these
    // numbers: 1 is what an untouched map saves, 0 serves as a reset value and 500 is out of
    // range.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"T\" VendorName=\"Zorvin\" StandardNameSpace=\"None\" "
           "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
           "MinorVersion=\"0\" SubMinorVersion=\"0\" ToolTip=\"t\" ProductGuid=\"0\" VersionGuid=\"0\" "
           "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
           "<Category Name=\"Root\"><pFeature>" + feature + "</pFeature></Category>\n"
           "<String Name=\"DeviceModelName\"><Value>" + model + "</Value></String>\n"
           "<Integer Name=\"" + feature + "\"><Streamable>Yes</Streamable><Value>1</Value><Min>0</Min><Max>100</Max>"
           "</Integer>\n</RegisterDescription>\n";
}

// The tags come from the function under test, so texts compared through them can't reveal a wrong
// tag format. FeatureFileTagTest spells the format out for that reason.
const std::string kRemoteTag = MakeFeatureSectionTag("Remote device features are as follows:");
const std::string kLocalTag = MakeFeatureSectionTag("Local device features are as follows:");
const std::string kStreamTag = MakeFeatureSectionTag("Stream features are as follows:");

// Turns an exception into its text so that a table row can hold the expected outcome; "" stands
// for no exception. Types not derived from std::runtime_error pass through and fail the test.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

}  // namespace

struct SPLIT_CASE {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* Name;
    std::string Text;
    std::vector<std::string> Titles;  // "" for the header
    std::vector<std::string> Bodies;
    // "" when the text splits. It must not be null, because it is compared with a std::string.
    const char* Error;
};

class FeatureFileSplitTest : public ::testing::TestWithParam<SPLIT_CASE> {};

TEST_P(FeatureFileSplitTest, CutsHeaderAndTaggedSections) {
    const SPLIT_CASE& row = GetParam();
    std::vector<FEATURE_FILE_PART> parts;
    // The assignment doesn't happen when the split throws, so parts stays empty and the failing
    // rows expect no titles and no bodies.
    EXPECT_EQ(row.Error, ErrorOf([&] { parts = SplitFeatureFile(row.Text); }));
    std::vector<std::string> titles;
    std::vector<std::string> bodies;
    for (const FEATURE_FILE_PART& part : parts) {
        titles.push_back(part.Title);
        bodies.push_back(part.Text);
    }
    EXPECT_EQ(row.Titles, titles);
    EXPECT_EQ(row.Bodies, bodies);
}

// A tag counts only when nothing but blanks precedes it on its line, and it must close on that
// same line: in MissingCloseOnLine5 the ">" two lines further down doesn't help. Dashes around the
// title are dropped, whatever their number. The line feeds of a tag stay with its neighbours: in
// "Written" the header "H: 1\n" gains the feed before the first tag and becomes "H: 1\n\n", and
// the next body starts with the feed after that tag.
INSTANTIATE_TEST_SUITE_P(
    Table, FeatureFileSplitTest,
    ::testing::Values(
        SPLIT_CASE{"Written", "H: 1\n" + kRemoteTag + "A\t1\n" + kLocalTag + "B\t2\n" + kStreamTag + "C\t3\n",
                   {"", "Remote device features are as follows:", "Local device features are as follows:",
                    "Stream features are as follows:"},
                   {"H: 1\n\n", "\nA\t1\n\n", "\nB\t2\n\n", "\nC\t3\n"},
                   ""},
        SPLIT_CASE{"EmptySectionsStay", "H\n</-x->\n</-y->\n", {"", "x", "y"}, {"H\n", "\n", "\n"}, ""},
        SPLIT_CASE{"BlankOnlyHeaderIsNoPart", " \r\n</x>\nA\t1\n", {"x"}, {"\nA\t1\n"}, ""},
        SPLIT_CASE{"IndentedTagAndCrlf", "H\r\n  </--x-->\r\nA\t1\r\n", {"", "x"}, {"H\r\n  ", "\r\nA\t1\r\n"}, ""},
        SPLIT_CASE{"TagInsideALineIsText", "H\nA\tv</x>\n", {""}, {"H\nA\tv</x>\n"}, ""},
        SPLIT_CASE{"MissingCloseOnLine5", "a\nb\nc\nd\n</---x---\nA\t1\n</y>\n", {}, {},
                   "Failed to parse the 5th line"},
        SPLIT_CASE{"MissingCloseOnLine1", "</x\n", {}, {}, "Failed to parse the 1th line"}),
    [](const ::testing::TestParamInfo<SPLIT_CASE>& info) { return std::string(info.param.Name); });

// One header text and the value expected for a key. The header needn't end in a line feed, as the
// ColonTab row shows.
struct VALUE_CASE {
    const char* Name;
    std::string Header;
    const char* Key;
    const char* Value;  // null: "Can not find <key>"
};

class FeatureFileValueTest : public ::testing::TestWithParam<VALUE_CASE> {};

TEST_P(FeatureFileValueTest, ValueIsTheRestOfTheKeyLine) {
    const VALUE_CASE& row = GetParam();
    std::string value;
    const std::string error = ErrorOf([&] { value = GetFeatureFileValue(row.Header, row.Key); });
    // A null Value can't be compared as a string, so it selects the branch that expects the error
    // instead.
    if (row.Value) {
        EXPECT_EQ("", error);
        EXPECT_EQ(row.Value, value);
    } else {
        EXPECT_EQ(std::string("Can not find ") + row.Key, error);
    }
}

// The key must start a line and be followed by a colon or a blank: "Old FileVersion: 2" and
// "FileVersionX: 1.0" don't match. Blanks and a carriage return at the end are trimmed, while
// blanks inside the value stay. An empty value is treated like a missing key. In EmptyValue the
// search must stop at the line's end, or it would take "FileVersion: 1.0" from the next line as
// the model.
INSTANTIATE_TEST_SUITE_P(
    Table, FeatureFileValueTest,
    ::testing::Values(VALUE_CASE{"Written", "FileVersion: 1.0\nDeviceModelName: ABC-12\n", "DeviceModelName", "ABC-12"},
                      VALUE_CASE{"BlankInModel", "DeviceModelName: ZV Cam 2000 \t\n", "DeviceModelName", "ZV Cam 2000"},
                      VALUE_CASE{"Crlf", "FileVersion: 1.0\r\nX: y\r\n", "FileVersion", "1.0"},
                      VALUE_CASE{"BlankForColon", "FileVersion 1.0\n", "FileVersion", "1.0"},
                      VALUE_CASE{"ColonTab", "FileVersion:\t1.0", "FileVersion", "1.0"},
                      VALUE_CASE{"ExtraLines", "Note: x\nFileVersion: 1.0\nMore: y\n", "FileVersion", "1.0"},
                      VALUE_CASE{"KeyInsideOtherLine", "Old FileVersion: 2\nFileVersion: 1.0\n", "FileVersion", "1.0"},
                      VALUE_CASE{"EmptyValue", "DeviceModelName:\nFileVersion: 1.0\n", "DeviceModelName", nullptr},
                      VALUE_CASE{"BlanksOnly", "DeviceModelName: \t \r\n", "DeviceModelName", nullptr},
                      VALUE_CASE{"GluedKey", "FileVersionX: 1.0\n", "FileVersion", nullptr},
                      VALUE_CASE{"KeyAtEnd", "FileVersion", "FileVersion", nullptr},
                      VALUE_CASE{"Missing", "Other: 1\n", "FileVersion", nullptr}),
    [](const ::testing::TestParamInfo<VALUE_CASE>& info) { return std::string(info.param.Name); });

// Saved files depend on this exact text, including the line feeds at both ends, so the expectation
// is written by hand with 51 dashes on each side.
TEST(FeatureFileTagTest, TagIsDashesAroundTheTitle) {
    const std::string dashes(51, '-');
    EXPECT_EQ("\n</" + dashes + "T" + dashes + ">\n", MakeFeatureSectionTag("T"));
}

// Three node maps: each section's feature exists only in its own map.
class FeatureFileTest : public ::testing::Test {
protected:
    // The three model names differ, so a header showing "ZV Cam 2000" proves that the model comes
    // from the remote map.
    FeatureFileTest() {
        m_Remote._LoadXMLFromString(Description("ZV Cam 2000", "Gain").c_str());
        m_Local._LoadXMLFromString(Description("local", "LinkSpeed").c_str());
        m_Stream._LoadXMLFromString(Description("stream", "BufferMode").c_str());
    }

    // Builds a new CFeatureFile for each call, as Load does, so nothing but the node maps carries
    // over from a save to a load.
    std::string Saved() {
        std::ostringstream out;
        CFeatureFile(m_Remote, m_Local, m_Stream).Save(out);
        return out.str();
    }
    std::vector<std::string> Load(const std::string& text) {
        std::istringstream in(text);
        return CFeatureFile(m_Remote, m_Local, m_Stream).Load(in, true);
    }
    // The name must be an integer feature of the given map, because the result of the cast is used
    // unchecked. Set has the same precondition.
    int64_t Get(GenApi::CNodeMapRef& map, const char* name) {
        return dynamic_cast<GenApi::IInteger*>(map._GetNode(name))->GetValue();
    }
    void Set(GenApi::CNodeMapRef& map, const char* name, int64_t value) {
        dynamic_cast<GenApi::IInteger*>(map._GetNode(name))->SetValue(value);
    }
    // Changes the first match only and returns the text as it was when there is none. For "ZV Cam
    // 2000" the first match is the one in the header.
    static std::string Replace(std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }

    GenApi::CNodeMapRef m_Remote;
    GenApi::CNodeMapRef m_Local;
    GenApi::CNodeMapRef m_Stream;
};

TEST_F(FeatureFileTest, SaveWritesHeaderAndTaggedBags) {
    // A value other than the initial 1 shows that the save takes the current value and not the one
    // from the description.
    Set(m_Remote, "Gain", 7);
    EXPECT_EQ("FileVersion: 1.0\nDeviceModelName: ZV Cam 2000\n" + kRemoteTag + "Gain\t7\n" + kLocalTag +
                  "LinkSpeed\t1\n" + kStreamTag + "BufferMode\t1\n",
              Saved());
}

TEST_F(FeatureFileTest, RoundTripRestoresEveryMapFromCrlfFilesAndAnySectionOrder) {
    // Three different values, so that a section loaded into the wrong map can't go unnoticed.
    Set(m_Remote, "Gain", 7);
    Set(m_Local, "LinkSpeed", 8);
    Set(m_Stream, "BufferMode", 9);
    const std::string text = Saved();
    std::string crlf;
    // Every line feed is converted, those inside the tags included.
    for (char c : text) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    // Keeps the header, then puts the stream section first, followed by remote and local.
    const std::string swapped = text.substr(0, text.find(kRemoteTag)) + kStreamTag + "BufferMode\t9\n" + kRemoteTag +
                                "Gain\t7\n" + kLocalTag + "LinkSpeed\t8\n";
    for (const std::string& file : {text, crlf, swapped}) {
        // Without this reset the second and third file would pass on the values that the first one
        // left behind.
        Set(m_Remote, "Gain", 0);
        Set(m_Local, "LinkSpeed", 0);
        Set(m_Stream, "BufferMode", 0);
        EXPECT_EQ(std::vector<std::string>(), Load(file));
        EXPECT_EQ(7, Get(m_Remote, "Gain"));
        EXPECT_EQ(8, Get(m_Local, "LinkSpeed"));
        EXPECT_EQ(9, Get(m_Stream, "BufferMode"));
    }
}

TEST_F(FeatureFileTest, FeaturesThatFailComeBackAsTexts) {
    // One line becomes two bad ones: 500 exceeds the maximum of 100, and NoSuchFeature is not in
    // the map. Neither throws; each yields one text that starts with the feature's name, in file
    // order.
    const std::string file = Replace(Saved(), "Gain\t1", "Gain\t500\nNoSuchFeature\t1");
    const std::vector<std::string> failures = Load(file);
    ASSERT_EQ(2u, failures.size());
    EXPECT_EQ(0u, failures[0].find("Gain"));
    EXPECT_EQ(0u, failures[1].find("NoSuchFeature"));
}

// One edit of a well-formed file and the error it must cause. If From were absent, the file would
// load without error and the row would fail.
struct REFUSAL_CASE {
    const char* Name;
    std::string From;
    std::string To;
    const char* Error;
};

// FeatureFileTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class FeatureFileRefusalTest : public FeatureFileTest, public ::testing::WithParamInterface<REFUSAL_CASE> {};

// A refused file writes nothing, also when only a later section is bad.
TEST_P(FeatureFileRefusalTest, RefusesBeforeWritingAnything) {
    const REFUSAL_CASE& row = GetParam();
    Set(m_Remote, "Gain", 7);
    const std::string file = Replace(Saved(), row.From, row.To);
    // The file says 7 and the map now says 3. A load that wrote the remote section before it found
    // a fault in the stream section would leave 7 behind.
    Set(m_Remote, "Gain", 3);
    EXPECT_EQ(row.Error, ErrorOf([&] { Load(file); }));
    EXPECT_EQ(3, Get(m_Remote, "Gain"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FeatureFileRefusalTest,
    ::testing::Values(
        REFUSAL_CASE{"Version", "FileVersion: 1.0", "FileVersion: 1.1",
                     "The file with version 1.1 is not supported. Please select a file with version smaller than or "
                     "equal to 1.0"},
        REFUSAL_CASE{"Model", "ZV Cam 2000", "ZV Cam 2001",
                     "The device model(ZV Cam 2001) in file is not the same as that in the device(ZV Cam 2000)"},
        REFUSAL_CASE{"NoModel", "DeviceModelName: ZV Cam 2000", "Model: ZV Cam 2000", "Can not find DeviceModelName"},
        REFUSAL_CASE{"TwoSections", kStreamTag + "BufferMode\t1\n", "", "Invalid feature file format"},
        REFUSAL_CASE{"UnknownTitle", "Stream features", "Other features", "Invalid feature file format"},
        REFUSAL_CASE{"RepeatedTitle", "Local device", "Remote device", "Invalid feature file format"},
        REFUSAL_CASE{"BadLaterSection", "BufferMode\t1", "BufferMode without a tab", "Invalid feature file format"},
        REFUSAL_CASE{"OpenTag", kLocalTag, "\n</--- Local device features are as follows:\n",
                     "Failed to parse the 7th line"}),
    [](const ::testing::TestParamInfo<REFUSAL_CASE>& info) { return std::string(info.param.Name); });

// A default-constructed CNodeMapRef has no description loaded. The constructor itself refuses it,
// before any save or load.
TEST(FeatureFileMapTest, UnloadedNodeMapsAreRefused) {
    GenApi::CNodeMapRef empty;
    EXPECT_EQ("Invalid feature node map", ErrorOf([&] { CFeatureFile(empty, empty, empty); }));
}

// Saving and loading both check the device pointer first: the input stream is empty here, yet the
// error names the device and not the file format.
TEST(FeatureFileMapTest, NoDeviceIsRefused) {
    std::ostringstream out;
    std::istringstream in;
    EXPECT_EQ("Invalid device", ErrorOf([&] { SaveFeaturesToStream(nullptr, out); }));
    EXPECT_EQ("Invalid device", ErrorOf([&] { LoadFeaturesFromStream(nullptr, in, true); }));
}
