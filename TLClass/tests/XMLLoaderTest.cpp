/*
 * Checks how a description URL is turned into XML text, from the port's memory or from a file.
 * Each load sets the URL on the fake producer, and a new CXMLLoader asks for it, parses it,
 * fetches the bytes and unpacks them if needed. Failures are compared by message, and the count of
 * GCReadPort calls shows whether the loader touched the port before it gave up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "FakeProducer.h"
#include "TLClassMain/StringHelper.h"
#include "TLClassMain/ZvException.h"
#include "TLClassXML/XMLLoader.h"
#include "TLClassXML/XMLUncompress.h"
#include "ZipFixture.h"

namespace fs = std::filesystem;

namespace {

// The three tags take up 64 characters, so the filler of 0x2F3A - 64 brings the text to exactly
// 0x2F3A, or 12090, bytes. URLs below carry that length as 2f3a.
const std::string kXml = "<?xml version=\"1.0\"?><RegisterDescription>" + std::string(0x2F3A - 64, 'x') +
                         "</RegisterDescription>";

class XMLLoaderTest : public ::testing::Test {
protected:
    // A new loader for each URL, so nothing is carried over from one case to the next.
    std::string Load(const std::string& url) {
        m_Fake.SetUrl(url.c_str());
        return CXMLLoader(&m_PortObject, *m_Fake.Lib).LoadXML();
    }
    // The failure's message, or "" when it loaded.
    std::string LoadError(const std::string& url) {
        try {
            Load(url);
            return "";
        } catch (const CUnexpectedError& error) {
            return error.GetDescription();
        }
    }

    CFakeProducer m_Fake;
    int m_PortObject = 0;
};

TEST_F(XMLLoaderTest, LocalUrlsReadThePortMemory) {
    ASSERT_EQ(0x2F3Au, kXml.size());
    m_Fake.SetText(0x10000, kXml);
    ZIP_ENTRY zipped;
    zipped.Content = kXml;
    const std::string archive = ZipLocalEntry(zipped);
    m_Fake.SetText(0x40000, archive);
    // The explicit length of 9 keeps the zero byte and what follows it; the bare literal would end
    // after "<a/>". The loader has to cut there itself.
    m_Fake.SetText(0x80000, std::string("<a/>\0<b/>", 9));
    const std::string archiveLength = FormatString("%zx", archive.size());
    // A bare zlib stream without a zip header. It is served under a .zip name, as is the plain
    // text below, so the content and not the name has to decide how it is unpacked.
    const std::string stream = ZlibCompress(kXml);
    m_Fake.SetText(0x60000, stream);
    m_Fake.SetText(0x70000, "<plain/>");

    // The variations cover letter case, slashes after the scheme, an optional 0x prefix and a
    // query behind "?" that is ignored.
    const std::pair<std::string, std::string> cases[] = {
        {"Local:cam.xml;10000;2f3a", kXml},
        {"LOCAL:///CAM.XML;0x10000;0x2F3A?SchemaVersion=1.0.0", kXml},
        {"local:Cam.Zip;40000;" + archiveLength, kXml},
        {"Local:cut.xml;80000;9", "<a/>"},
        {"Local:cam.zip;60000;" + FormatString("%zx", stream.size()), kXml},
        {"Local:plain.zip;70000;8", "<plain/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, Load(c.first));
    }
}

TEST_F(XMLLoaderTest, MalformedOrHostileUrlsReadNothing) {
    // Besides wrong field counts, endings and schemes, the rows try numbers at their limits: a
    // length that just fits 64 bits but is far too large, a length and an address that do not fit,
    // and a length one byte over the maximum.
    const std::string cases[] = {
        "Local:cam.xml;10000",
        "Local:cam.xml;10000;2f3a;",
        "Local:cam.txt;10000;2f3a",
        "http://example.com/cam.xml",
        "cam.xml",
        "",
        "Local:cam.xml;0;FFFFFFFFFFFFFFFF",
        "Local:cam.xml;0;10000000000000000",
        "Local:cam.xml;100000000000000000;10",
        "Local:cam.xml;0;" + FormatString("%zx", MAX_XML_DESCRIPTION_SIZE + 1),
        "file:///tmp/cam.txt",
    };
    for (const std::string& url : cases) {
        EXPECT_EQ("XML format error: " + url, LoadError(url));
    }
    // Counted over all the rows together, so a single read for any of the URLs would show.
    EXPECT_EQ(0u, m_Fake.CallCount("GCReadPort"));
}

TEST_F(XMLLoaderTest, PortWithoutUrlFailsBeforeReading) {
    // A port without a URL is recognised by the number of URLs, which is asked for first;
    // GCGetPortURLInfo is then not called at all.
    m_Fake.SetUrl(nullptr);
    try {
        CXMLLoader(&m_PortObject, *m_Fake.Lib).LoadXML();
        ADD_FAILURE() << "nothing thrown";
    } catch (const CUnexpectedError& error) {
        EXPECT_EQ("UrlNum <= 0", error.GetDescription());
        EXPECT_EQ("CXMLLoader::__ReadUrl", error.GetMethod());
    }
    EXPECT_EQ(0u, m_Fake.CallCount("GCGetPortURLInfo"));
}

TEST_F(XMLLoaderTest, PortFailuresCarryTheProducersCode) {
    m_Fake.SetText(0x10000, kXml);
    // The URL is well formed but asks for 0x3000 bytes where 0x2F3A are stored, 198 too many, so
    // the failure comes from the producer's read and not from the parsing.
    m_Fake.SetUrl("Local:cam.xml;10000;3000");
    try {
        CXMLLoader(&m_PortObject, *m_Fake.Lib).LoadXML();
        ADD_FAILURE() << "nothing thrown";
    } catch (const CUnexpectedError& error) {
        EXPECT_EQ(GC_ERR_INVALID_ADDRESS, error.GetCode());
        EXPECT_EQ("read outside the port memory", error.GetDescription());
        EXPECT_EQ("CXMLLoader::__ReadXMLFromRemoteDevice", error.GetMethod());
    }
}

// Uses a library that really lacks the port functions instead of a scripted result. The load has
// to end in an exception and not in a call through a missing function.
TEST(XMLLoaderPartialTest, ProducerWithoutPortFunctionsIsIncomplete) {
    const CGenTLLib lib(ZV_FAKE_PARTIAL_TL_PATH);
    int port = 0;
    EXPECT_THROW(
        {
            try {
                CXMLLoader(&port, lib).LoadXML();
            } catch (const CUnexpectedError& error) {
                EXPECT_EQ("The TL library is not complete", error.GetDescription());
                // Thrown on so that EXPECT_THROW sees it; the inner catch is there just to compare
                // the text. A load that throws nothing fails the outer check.
                throw;
            }
        },
        CUnexpectedError);
}

class XMLFileUrlTest : public XMLLoaderTest {
protected:
    void SetUp() override {
        // The process id is in the parent folder's name and the mixed-case folder lies below it,
        // so TearDown removes the parent to clear both.
        m_Dir = fs::path(::testing::TempDir()) / ("TLClass_Xml_" + std::to_string(::getpid())) / "MixedCase";
        fs::create_directories(m_Dir);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a test reads it.
        std::ofstream(m_Dir / "Device.Xml", std::ios::binary) << kXml;
        ZIP_ENTRY zipped;
        zipped.Content = kXml;
        std::ofstream(m_Dir / "Device.zip", std::ios::binary) << ZipLocalEntry(zipped);
    }
    void TearDown() override { fs::remove_all(m_Dir.parent_path()); }
    fs::path m_Dir;
};

TEST_F(XMLFileUrlTest, FilePathsKeepTheirLetterCase) {
    const std::string xml = (m_Dir / "Device.Xml").string();
    const std::string zip = (m_Dir / "Device.zip").string();
    for (const std::string& url : {"file://" + xml, "FILE:" + xml, "file://" + xml + "?SchemaVersion=1.1.0", "file://" + zip}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(kXml, Load(url));
    }
    EXPECT_EQ(0u, m_Fake.CallCount("GCReadPort"));
    // The file is called Device.Xml. On a file system that tells case apart, the lower-case name
    // must fail, which also shows that the loader does not fold the path as it does the scheme.
    EXPECT_EQ("Failed to read XML from file", LoadError("file://" + (m_Dir / "device.xml").string()));
}

}  // namespace
