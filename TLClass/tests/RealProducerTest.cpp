// End to end against the USB3 Vision producer of the build: search, binding, result checks,
// the system module's description through its port, and feature control over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "TLClassFeature/FeatureControl.h"
#include "TLClassLoadTL/CtiRetrival.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/ZvException.h"
#include "TLClassXML/XMLAnalyzer.h"

namespace {

// Drives CGenTLLib directly, without the manager, so the fixture itself keeps the order of calls:
// GCInitLib, TLOpen, the test, TLClose, GCCloseLib, and then the release of the library.
class RealProducerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* saved = std::getenv("GENICAM_GENTL64_PATH");
        // Copied into a string because the setenv below may invalidate the pointer from getenv.
        // m_HadPath keeps an unset variable apart from an empty one, so TearDown can restore
        // either.
        m_SavedPath = saved ? saved : "";
        m_HadPath = saved != nullptr;
        const std::string folder = std::filesystem::path(ZV_U3VTL_PATH).parent_path().string();
        // The first folder of the colon-separated list does not exist, so the search has to pass
        // over it and go on to the second.
        setenv("GENICAM_GENTL64_PATH", ("/nonexistent:" + folder).c_str(), 1);
        const std::vector<std::string> paths = CCtiRetrival::GetTLFilePaths({"ZvU3VTL.cti"});
        ASSERT_EQ(1u, paths.size());
        m_Lib = std::make_unique<CGenTLLib>(paths[0]);
        ZV_THROW_IF_FAILED(m_Lib->GCInitLib(), *m_Lib, "RealProducerTest");
        ZV_THROW_IF_FAILED(m_Lib->TLOpen(&m_System), *m_Lib, "RealProducerTest");
    }
    void TearDown() override {
        // The analyzer was given a raw pointer to the library and the system's handle, so it is
        // cleared before either is closed.
        m_Analyzer.Reset();
        // TearDown also runs when SetUp failed, possibly before the library was created.
        if (m_Lib) {
            ZV_LOG_IF_FAILED(m_Lib->TLClose(m_System), *m_Lib, "RealProducerTest");
            ZV_LOG_IF_FAILED(m_Lib->GCCloseLib(), *m_Lib, "RealProducerTest");
        }
        m_Lib.reset();
        if (m_HadPath) {
            setenv("GENICAM_GENTL64_PATH", m_SavedPath.c_str(), 1);
        } else {
            unsetenv("GENICAM_GENTL64_PATH");
        }
    }
    // Asks twice: a null buffer yields the size needed, then the text is fetched into a string of
    // that size. Returning c_str() cuts at the first zero byte; otherwise the terminator counted
    // in the size would stay in the string and spoil comparisons with DoGetString.
    std::string InfoText(TL_INFO_CMD command) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = 0;
        ZV_THROW_IF_FAILED(m_Lib->GCGetInfo(command, &type, nullptr, &size), *m_Lib, "RealProducerTest");
        std::string text(size, '\0');
        ZV_THROW_IF_FAILED(m_Lib->GCGetInfo(command, &type, &text[0], &size), *m_Lib, "RealProducerTest");
        return text.c_str();
    }

    std::unique_ptr<CGenTLLib> m_Lib;
    TL_HANDLE m_System = nullptr;
    CXMLAnalyzer m_Analyzer;
    std::string m_SavedPath;
    bool m_HadPath = false;
};

TEST_F(RealProducerTest, SystemModuleFeaturesMatchTheProducersInformation) {
    // The library has to be known first, because loading reads the description through it.
    m_Analyzer.SetGenTLLib(m_Lib.get());
    m_Analyzer.LoadXMLFromPortHandle(m_System);
    EXPECT_NE(std::string::npos, m_Analyzer.GetXMLText().find("<RegisterDescription"));

    CFeatureControl control(m_Analyzer.GetNodeMap());
    EXPECT_EQ(InfoText(TL_INFO_VENDOR), control.DoGetString("TLVendorName"));
    EXPECT_EQ(InfoText(TL_INFO_MODEL), control.DoGetString("TLModelName"));
    std::vector<ENUM_DESCRIPTION> types;
    control.DoGetEnumDescription("TLType", types);
    // The number of entries and the list of descriptions come from separate calls and have to
    // agree; the current value must then be one of those listed.
    EXPECT_EQ(control.DoGetEnumEntryNums("TLType"), types.size());
    const int64_t current = control.DoGetEnum("TLType");
    EXPECT_TRUE(std::any_of(types.begin(), types.end(), [current](const ENUM_DESCRIPTION& type) {
        return type.Value == current;
    }));
    control.DoSendCommand("InterfaceUpdateList");
    EXPECT_LE(0, control.DoGetIntRange("InterfaceSelector").Max);
    EXPECT_FALSE(control.IsWritable("TLVendorName"));
}

TEST_F(RealProducerTest, FailuresCarryTheProducersOwnText) {
    char id[64];
    size_t size = sizeof(id);
    // An index far beyond the interfaces present makes the producer refuse the call and note an
    // error text.
    const int32_t code = m_Lib->TLGetInterfaceID(m_System, 100000u, id, &size);
    ASSERT_NE(GC_ERR_SUCCESS, code);
    try {
        // Called straight after the failure: GenTL keeps the last error for each thread, and
        // another producer call in between could replace the text.
        CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(code, *m_Lib, __FILE__, __LINE__, "RealProducerTest");
        ADD_FAILURE() << "nothing thrown";
    } catch (const CZvException& error) {
        EXPECT_FALSE(error.GetDescription().empty());
        // This is the fallback text for a failed query, so a different description shows that the
        // producer's own words came through.
        EXPECT_NE("Failed to get last error description", error.GetDescription());
    }
}

}  // namespace
