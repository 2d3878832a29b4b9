// The identity texts over a fake operating-system layer, and the layer's environment operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "GVTLInfo.h"
#include "os/OSAPI.h"

using namespace GenICam::Client;

namespace {

struct FAKE_MODULE {
    std::string path;
    std::map<uint32_t, std::string> strings;
    std::string version;
};
// Global because UseOSAPI takes plain functions: MakeFake has no argument through which a test
// could hand its module over.
FAKE_MODULE g_module;

// The module's file, strings and version as a test sets them.
class CFakeOSAPI : public CWinAPI {
public:
    CFakeOSAPI() : CWinAPI(nullptr) {}
    size_t GetModuleFileName(char* buffer, size_t size) override { return Copy(g_module.path, buffer, size); }
    // An id the test did not set reads as empty text, since the map creates the entry.
    size_t LoadString(uint32_t id, char* buffer, size_t size) override { return Copy(g_module.strings[id], buffer, size); }
    std::string GetModuleVersion() override { return g_module.version; }

private:
    static size_t Copy(const std::string& text, char* buffer, size_t size) {
        // One byte stays for the terminator, so size must be at least 1. Forty characters into 32
        // bytes give 31, the length expected of the long vendor name below.
        const size_t length = std::min(text.size(), size - 1);
        std::memcpy(buffer, text.data(), length);
        buffer[length] = '\0';
        return length;
    }
};

IOSAPI* MakeFake() { return new CFakeOSAPI(); }
void DestroyFake(IOSAPI* os) { delete os; }

class Identity : public ::testing::Test {
protected:
    void SetUp() override { UseOSAPI(MakeFake, DestroyFake); }
    void TearDown() override { UseOSAPI(nullptr, nullptr); }
};

}  // namespace

TEST_F(Identity, TextsFromTheModulesPathStringsAndVersion) {
    const std::string forty(40, 'v');
    const std::string seventy(70, 'm');
    const std::string long130(130, 'd');
    struct CASE {
        FAKE_MODULE module;
        std::string id, vendor, model, display, version;
    };
    // The ID is the part after the last slash: a path without one gives "Unknown TL ID", a path
    // ending in one gives an empty ID. Vendor, model and display name are cut at 31, 63 and 127
    // characters.
    const CASE cases[] = {
        {{"/opt/zorvin/ZvGVTL.cti", {{124, "TRELK Ombrasite"}, {125, "GigE Vision TL"}, {126, "D"}}, "1.2.3.4"},
         "ZvGVTL.cti", "TRELK Ombrasite", "GigE Vision TL", "D", "1.2.3.4"},
        {{"ZvGVTL.cti", {{124, forty}, {125, seventy}, {126, long130}}, ""},
         "Unknown TL ID", forty.substr(0, 31), seventy.substr(0, 63), long130.substr(0, 127), ""},
        {{"/trailing/", {}, ""}, "", "", "", "", ""},
    };
    for (const CASE& entry : cases) {
        SCOPED_TRACE(entry.module.path);
        // Set before the queries, because the fake reads it at the moment of each call.
        g_module = entry.module;
        EXPECT_EQ(GetTLID(), entry.id);
        EXPECT_EQ(GetTLVendorName(), entry.vendor);
        EXPECT_EQ(GetTLModelName(), entry.model);
        EXPECT_EQ(GetTLDisplayName(), entry.display);
        EXPECT_EQ(GetTLVersion(), entry.version);
        EXPECT_EQ(GetTLPathName(), entry.module.path);
        EXPECT_EQ(GetTLType(), "GEV");
    }
}

TEST(OSLayer, EnvironmentAndTracer) {
    CWinAPI os(nullptr);
    const char* const name = "ZV_GVTL_IDENTITY_TEST";
    char buffer[8] = {'x'};
    // A value inherited from the shell would spoil the check for an unset name.
    unsetenv(name);
    EXPECT_EQ(os.GetEnvironmentVariable(name, buffer, sizeof(buffer)), 0u);
    ASSERT_NE(os.SetEnvironmentVariable(name, "abcdefghij"), 0);
    // Too small a buffer gets the length with the terminator, 10 + 1; a sufficient one, as below,
    // the length without it.
    EXPECT_EQ(os.GetEnvironmentVariable(name, buffer, sizeof(buffer)), 11u);  // the size it needs
    char fits[16] = {};
    EXPECT_EQ(os.GetEnvironmentVariable(name, fits, sizeof(fits)), 10u);
    EXPECT_STREQ(fits, "abcdefghij");
    unsetenv(name);
    EXPECT_FALSE(os.IsDebuggerPresent());  // tests run without a tracer
}
