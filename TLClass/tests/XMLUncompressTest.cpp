/*
 * Feeds ZIP entries, zlib streams and plain bytes to UncompressXMLFile and compares the output and
 * the logged text with exact expectations. Inputs come from the builders in ZipFixture.h, and each
 * goes through the local Uncompress helper, which turns the log into a return value. An empty log
 * stands for a successful unpacking. In the failing cases the call still returns true, logs one
 * message and hands the input back as output.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "TLClassMain/Logger.h"
#include "TLClassXML/XMLUncompress.h"
#include "ZipFixture.h"

namespace {

const std::string kXml = "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Cam\">" + std::string(3000, ' ') +
                         "</RegisterDescription>\n";

// Runs the unpacking and returns what it logged, without the time stamp. The host program's own
// output stays untouched.
std::string Uncompress(const std::string& input, std::string& output) {
    // The logger is one shared instance, so its mode is saved here and put back below, or later
    // tests would log differently.
    CLogger& logger = CLogger::GetInstance();
    const int32_t mode = logger.GetMode();
    logger.SetMode(CLogger::MODE_DEBUGGER);
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(UncompressXMLFile(input, output));
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
    unsetenv("ZV_DEBUG_OUTPUT");
    logger.SetMode(mode);
    // The stamp takes 10 + 1 + 12 + 1 = 24 characters. An empty log is returned as it is, because
    // substr with a start past the end throws.
    const size_t timestamp = 24;  // "yyyy-mm-dd hh:mm:ss.mmm "
    return logged.size() > timestamp ? logged.substr(timestamp) : logged;
}

TEST(XMLUncompressTest, FirstZipEntryComesOutExactly) {
    ZIP_ENTRY first;
    // The explicit length 5 keeps the zero byte, which a plain literal would end at. ZIP content
    // must come out whole, past that zero.
    first.Content = kXml + std::string("\0tail", 5);
    // Twelve extra bytes move the compressed data, so it is found only if the name and extra
    // lengths are both added to the header size.
    first.Extra = std::string(12, 'e');
    ZIP_ENTRY second;
    second.Name = "Other.xml";
    second.Content = "<other/>";
    std::string output;
    EXPECT_EQ("", Uncompress(ZipLocalEntry(first) + ZipLocalEntry(second), output));
    EXPECT_EQ(first.Content, output);
}

TEST(XMLUncompressTest, HostileZipHeadersPassTheBytesOnUnchanged) {
    ZIP_ENTRY good;
    good.Content = kXml;
    const std::string valid = ZipLocalEntry(good);

    std::vector<std::pair<std::string, std::string>> cases;
    cases.emplace_back("shorter than the header", valid.substr(0, 20));
    ZIP_ENTRY entry = good;
    // The entry ends exactly at the end of the input, so one more byte is the smallest size that
    // reaches past it.
    entry.CompressedSizeDelta = 1;
    cases.emplace_back("compressed size past the input", ZipLocalEntry(entry));
    entry = good;
    entry.CompressedSizeDelta = 0x7FFFFFFF;
    cases.emplace_back("compressed size far past the input", ZipLocalEntry(entry));
    entry = good;
    entry.NameLengthOverride = 0xFFFF;
    cases.emplace_back("name past the input", ZipLocalEntry(entry));
    cases.emplace_back("extra past the input", [&] {
        std::string bytes = valid;
        // Bytes 28 and 29 hold the extra length, the last field of the 30-byte header; both at FF
        // make it 65535.
        bytes[28] = '\xFF';
        bytes[29] = '\xFF';
        return bytes;
    }());
    entry = good;
    entry.Method = 0;
    cases.emplace_back("stored, not deflated", ZipLocalEntry(entry));
    entry = good;
    entry.SizesInDescriptor = true;
    cases.emplace_back("sizes in a data descriptor", ZipLocalEntry(entry));
    entry = good;
    entry.UncompressedSizeOverride = 0xFFFFFFFF;
    cases.emplace_back("uncompressed size past the limit", ZipLocalEntry(entry));
    entry = good;
    entry.UncompressedSizeOverride = 100;
    cases.emplace_back("uncompressed size too small", ZipLocalEntry(entry));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // A non-empty start value shows that the output is replaced, not left alone or appended
        // to.
        std::string output = "previous";
        EXPECT_EQ("Unable to uncompress ZIP file\n", Uncompress(c.second, output));
        EXPECT_EQ(c.second, output);
    }
}

TEST(XMLUncompressTest, ZlibStreamIsCutAtItsFirstZero) {
    std::string output;
    EXPECT_EQ("", Uncompress(ZlibCompress(kXml + std::string("\0rest", 5)), output));
    EXPECT_EQ(kXml, output);
}

TEST(XMLUncompressTest, ZlibStreamOfAnyRatioGrowsTheOutput) {
    const std::string large(3 * 1024 * 1024, 'a');
    const std::string packed = ZlibCompress(large);
    // Guards the test's own premise: the stream must really be packed more than 100 to 1.
    ASSERT_GT(large.size(), packed.size() * 100);
    std::string output;
    EXPECT_EQ("", Uncompress(packed, output));
    EXPECT_EQ(large, output);
}

TEST(XMLUncompressTest, ZlibOutputPastTheLimitFails) {
    // One byte over the limit is the smallest size that has to fail.
    const std::string packed = ZlibCompress(std::string(MAX_XML_DESCRIPTION_SIZE + 1, 'a'));
    std::string output;
    EXPECT_EQ("Unable to uncompress XML data\n", Uncompress(packed, output));
    EXPECT_EQ(packed, output);
}

TEST(XMLUncompressTest, PlainOrTruncatedDataPassesOnUnchanged) {
    const std::string packed = ZlibCompress(kXml);
    for (const std::string& input : {kXml, packed.substr(0, packed.size() / 2), std::string()}) {
        std::string output = "previous";
        EXPECT_EQ("Unable to uncompress XML data\n", Uncompress(input, output));
        EXPECT_EQ(input, output);
    }
}

}  // namespace
