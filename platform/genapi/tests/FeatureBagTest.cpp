/*
 * Checks the text form of a feature bag against a node map built from a test description and
 * backed by a memory port. Stored turns a device's features into lines of name, tab and value;
 * Load parses such lines and writes them to a device, collecting messages for features that fail.
 * Each test builds its own devices, so no setting carries over between tests.
 */
#include "MemoryPort.h"
#include "TestDescription.h"

#include <GenApi/GenApi.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace GenApi;

namespace {

struct CDevice {
    CDevice()
    {
        map._LoadXMLFromString(TestDescription);
        map._Connect(&port);
    }
    // The cast result is dereferenced directly, so name has to be a node of the description that
    // implements IValue.
    IValue& Value(const char* name) { return *dynamic_cast<IValue*>(map._GetNode(name)); }
    std::string Text(const char* name) { return Value(name).ToString().str(); }

    CNodeMapRef map;
    CMemoryPort port;
};

std::string Stored(CDevice& device, int maxEntries = -1)
{
    CFeatureBag bag;
    bag.StoreToBag(device.map, maxEntries);
    std::ostringstream text;
    text << bag;
    return text.str();
}

bool Load(CDevice& device, const std::string& text, gcstring_vector* errors)
{
    CFeatureBag bag;
    std::istringstream in(text);
    in >> bag;
    // Parsing has to succeed here, so that a false result from Load speaks of writing features and
    // not of reading text.
    EXPECT_FALSE(in.fail());
    return bag.LoadFromBag(device.map, true, errors);
}

TEST(FeatureBag, StoresPersistentFeaturesInTreeOrderAndLoadsThemBack)
{
    CDevice source;
    source.Value("Width").FromString("640");
    source.Value("Height").FromString("480");
    source.Value("PixelFormat").FromString("Mono16");
    source.Value("ExposureTime").FromString("2500");
    // Set after ExposureTime but expected before it, which shows that the output does not follow
    // the order of assignment.
    source.Value("ReverseX").FromString("1");
    // Tab and newline separate fields and entries, so inside a value they must come out escaped.
    source.Value("DeviceUserID").FromString("l\t1\\2\n</a>");
    std::string text = Stored(source);
    EXPECT_EQ(text,
              "Width\t640\nHeight\t480\nPixelFormat\tMono16\nReverseX\t1\nExposureTime\t2500\n"
              "DeviceUserID\tl\\t1\\\\2\\n\\x3c/a\\x3e\n");

    CDevice target;
    gcstring_vector errors;
    EXPECT_TRUE(Load(target, text, &errors));
    EXPECT_TRUE(errors.empty());
    for (const char* name : {"Width", "Height", "PixelFormat", "ExposureTime", "ReverseX", "DeviceUserID"})
        EXPECT_EQ(target.Text(name), source.Text(name)) << name;
}

TEST(FeatureBag, FailedFeaturesAreListedAndTheRestIsWritten)
{
    CDevice device;
    // With this set, Width and PixelFormat are refused while Height, listed between them, is still
    // written.
    device.Value("TLParamsLocked").FromString("1");
    gcstring_vector errors;
    EXPECT_FALSE(Load(device, "# comment\nWidth\t640\nHeight\t480\nNoSuchFeature\t1\nPixelFormat\tBayerRG8\n", &errors));
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].str().rfind("Width: ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].str().find("not writable"), std::string::npos);
    EXPECT_EQ(errors[1].str().rfind("NoSuchFeature: ", 0), 0u);
    EXPECT_EQ(errors[2].str().rfind("PixelFormat: ", 0), 0u);
    EXPECT_EQ(device.Text("Height"), "480");
}

TEST(FeatureBag, AValueRefusedBeforeItsLimitIsWrittenSucceedsOnTheSecondTry)
{
    CDevice device;
    gcstring_vector errors;
    EXPECT_TRUE(Load(device, "Width\t8000\nWidthMax\t8192\n", &errors));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(device.Text("Width"), "8000");
}

TEST(FeatureBag, EntryLimitAndMalformedText)
{
    CDevice device;
    EXPECT_EQ(Stored(device, 2), "Width\t0\nHeight\t0\n");
    CFeatureBag bag;
    // A space stands where the tab belongs, so extraction must set the stream's fail state.
    std::istringstream in("Width 640\n");
    in >> bag;
    EXPECT_TRUE(in.fail());
    EXPECT_THROW(bag.StoreToBag(nullptr), GenICam::InvalidArgumentException);
}

} // namespace
