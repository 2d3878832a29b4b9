/*
 * Loads camera descriptions through a fake producer's port and uses the node map that results. The
 * fake serves registers at address 0 and the description at a higher address, and its URL tells
 * the analyzer where to read. Feature calls then travel from CFeatureControl through the node map
 * and the port back into the fake's memory, where the tests can look at the bytes or inject a
 * failure. The library has to be set on the analyzer before anything is loaded.
 */
#include <gtest/gtest.h>

#include "CameraDescription.h"
#include "FakeProducer.h"
#include "TLClassFeature/FeatureControl.h"
#include "TLClassMain/StringHelper.h"
#include "TLClassMain/ZvException.h"
#include "TLClassXML/XMLAnalyzer.h"
#include "ZipFixture.h"

namespace {

// Lies well above the registers at address 0, so that the description and the registers do not
// overlap.
const uint64_t kXmlAddress = 0x100000;

class XMLAnalyzerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Fake.SetText(0, CameraRegisters());
        ServeDescription(kCameraDescription);
        m_Analyzer.SetGenTLLib(m_Fake.Lib.get());
    }
    // Sets the text and its URL together, so the length in the URL fits the text. Both numbers are
    // hexadecimal without a prefix: the address appears as 100000.
    void ServeDescription(const std::string& xml) {
        m_Fake.SetText(kXmlAddress, xml);
        m_Fake.SetUrl(FormatString("Local:FeatureCam.xml;%llx;%zx", static_cast<unsigned long long>(kXmlAddress), xml.size()).c_str());
    }
    // Returns "" when the description loaded. Just CUnexpectedError is caught; another exception
    // fails the test.
    std::string LoadError() {
        try {
            m_Analyzer.LoadXMLFromPortHandle(&m_PortObject);
            return "";
        } catch (const CUnexpectedError& error) {
            return error.GetDescription();
        }
    }

    CFakeProducer m_Fake;
    // Declared after m_Fake and therefore destroyed before it, since the analyzer holds a raw
    // pointer to the fake's library.
    CXMLAnalyzer m_Analyzer;
    int m_PortObject = 0;
};

TEST_F(XMLAnalyzerTest, NodeMapReachesTheProducersPort) {
    m_Analyzer.LoadXMLFromPortHandle(&m_PortObject);
    EXPECT_EQ(kCameraDescription, m_Analyzer.GetXMLText());
    ASSERT_NE(nullptr, m_Analyzer.GetPort());
    EXPECT_EQ(&m_PortObject, m_Analyzer.GetPort()->GetPortHandle());

    CFeatureControl control(m_Analyzer.GetNodeMap());
    EXPECT_EQ(640, control.DoGetInt("Width"));
    control.DoSetInt("Width", 1280);
    uint8_t width[2] = {};
    ASSERT_TRUE(m_Fake.GetMemory(0, width, 2));
    EXPECT_EQ(0x00, width[0]);
    // 1280 is 0x0500 and the register holds the low byte first, so memory reads 00 05. This shows
    // that the write reached the port and did not stop in the node map.
    EXPECT_EQ(0x05, width[1]);
}

TEST_F(XMLAnalyzerTest, ZippedDescriptionLoads) {
    ZIP_ENTRY entry;
    entry.Content = kCameraDescription;
    const std::string archive = ZipLocalEntry(entry);
    m_Fake.SetText(0x200000, archive);
    // The length in the URL is that of the archive, not of the description inside it; GetXMLText
    // nevertheless returns the unpacked text.
    m_Fake.SetUrl(FormatString("Local:FeatureCam.zip;200000;%zx", archive.size()).c_str());
    m_Analyzer.LoadXMLFromPortHandle(&m_PortObject);
    EXPECT_EQ(kCameraDescription, m_Analyzer.GetXMLText());
    EXPECT_TRUE(CFeatureControl(m_Analyzer.GetNodeMap()).HasFeature("LUTBlock"));
}

TEST_F(XMLAnalyzerTest, PortFailuresReachTheFeatureCaller) {
    m_Analyzer.LoadXMLFromPortHandle(&m_PortObject);
    // Set after loading, because loading reads the description through GCReadPort as well and
    // would fail first.
    m_Fake.SetResult("GCReadPort", GC_ERR_IO, "cable pulled");
    try {
        CFeatureControl(m_Analyzer.GetNodeMap()).DoGetInt("SensorWidth");
        ADD_FAILURE() << "nothing thrown";
    } catch (const CUnexpectedError& error) {
        EXPECT_EQ(GC_ERR_IO, error.GetCode());
        EXPECT_EQ("cable pulled", error.GetDescription());
        // Code, text and method name are those noted where the port read failed; the way up
        // through the node map must not replace them.
        EXPECT_EQ("CPort::Read", error.GetMethod());
    }
}

TEST_F(XMLAnalyzerTest, LoadFailuresNameTheirStep) {
    // The elements are never closed, so the text can be read from the port but not parsed.
    ServeDescription("<RegisterDescription><Integer Name=\"Broken\">");
    EXPECT_EQ("CNodeMapRef::_LoadXMLFromString failed", LoadError());

    ServeDescription(kCameraDescription);
    // The description parses, but its port is not called Stream, so the node map finds nothing to
    // connect to.
    m_Fake.SetPortName("Stream");
    EXPECT_EQ("CNodeMapRef::_connect failed", LoadError());

    m_Fake.SetPortName("Device");
    m_Fake.SetResult("GCGetPortInfo", CGenTLLib::FUNCTION_MISSING, "");
    EXPECT_EQ("The TL library is not complete", LoadError());
    // The text of a description stays readable after a failed load.
    EXPECT_EQ(kCameraDescription, m_Analyzer.GetXMLText());
}

TEST_F(XMLAnalyzerTest, ReloadReplacesAndResetClears) {
    m_Analyzer.LoadXMLFromPortHandle(&m_PortObject);
    std::string second = kCameraDescription;
    // Searches from the start each time and ends because GammaLUT does not itself contain
    // LUTBlock. Both names have eight letters, so the rest of the text keeps its place.
    for (size_t at = second.find("LUTBlock"); at != std::string::npos; at = second.find("LUTBlock")) {
        second.replace(at, 8, "GammaLUT");
    }
    ServeDescription(second);
    m_Analyzer.LoadXMLFromPortHandle(&m_PortObject);
    CFeatureControl control(m_Analyzer.GetNodeMap());
    EXPECT_TRUE(control.HasFeature("GammaLUT"));
    // The old name has to be gone: loading replaces the node map and does not merge into it.
    EXPECT_FALSE(control.HasFeature("LUTBlock"));

    m_Analyzer.Reset();
    EXPECT_EQ(nullptr, m_Analyzer.GetNodeMap());
    EXPECT_EQ(nullptr, m_Analyzer.GetPort());
    EXPECT_EQ("", m_Analyzer.GetXMLText());
}

}  // namespace
