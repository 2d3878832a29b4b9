/*
 * Checks how the manager starts, fails and stops, with scripted fake producers in place of real
 * ones. A test scripts the copies through their CFakeProducer objects, runs DoInit, and then
 * compares GetTLs and GetLoadFailures with the calls the copies recorded. The manager is one
 * object for the whole process and refuses a second DoInit while producers are loaded, so TearDown
 * has to shut it down after each test. The environment is shared in the same way, which is why the
 * cases that remove a variable put the whole set back first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <unistd.h>

#include "EnvironmentGuard.h"
#include "FakeProducer.h"
#include "TLClassMain/GevTL.h"
#include "TLClassMain/TLManager.h"
#include "TLClassMain/ZvException.h"

namespace fs = std::filesystem;

namespace {

// Three copies of the fake producer, each its own library with its own script, found through
// GENICAM_GENTL64_PATH; the GenICam variables are set unless a case removes one. Each test has
// folder of its own: the copies stay loaded after their test, and a producer loaded from the
// file opened (as a privileged program does) is never taken for an earlier one of the same name.
class TLManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts the tests of this process. Together with the process id it gives names such as
        // tlclass_manager_4711_1 and tlclass_manager_4711_2.
        static int tests = 0;
        m_Root = fs::path(::testing::TempDir()) /
                 ("tlclass_manager_" + std::to_string(::getpid()) + "_" + std::to_string(++tests));
        fs::create_directories(m_Root);
        for (const char* name : {"A.cti", "B.cti", "C.cti"}) {
            // Separate files are needed because the loader hands out the same library again for
            // the same file, and the three would then share one script. The copy has to exist
            // before CFakeProducer is given its path.
            fs::copy_file(ZV_FAKE_TL_PATH, m_Root / name);
            m_Producers[name].reset(new CFakeProducer((m_Root / name).string(), false));
        }
        SetEnvironment();
    }
    // Also called in the middle of a test to undo a removed variable. GENICAM_ROOT_V2_3 is cleared
    // because DoInit writes it; a value left from an earlier start would hide a missing copy.
    void SetEnvironment() {
        setenv("GENICAM_GENTL64_PATH", m_Root.c_str(), 1);
        setenv("ZORVIN_GENICAM_ROOT", "/opt/genicam", 1);
        setenv("ZORVIN_GENICAM_LOG_CONFIG", "/opt/genicam/log", 1);
        setenv("ZORVIN_GENICAM_CACHE", "/tmp/genicam", 1);
        unsetenv("GENICAM_ROOT_V2_3");
    }
    void TearDown() override {
        // Shutting down calls into the producers, so it comes before their scripts are dropped and
        // their files deleted. It also runs after tests whose DoInit failed, where nothing is
        // loaded.
        CTLManager::GetInstance().DoUninit();
        m_Producers.clear();
        fs::remove_all(m_Root);
    }
    // The name must be one that SetUp copied; operator[] would add an empty pointer for another
    // name, and this would dereference it.
    CFakeProducer& Producer(const char* name) { return *m_Producers[name]; }
    // Returns the message of a failed start, or "" when it succeeded. Exceptions outside
    // CZvException pass through and fail the test.
    std::string InitError(const std::vector<std::string>& names) {
        try {
            CTLManager::GetInstance().DoInit(names);
            return "";
        } catch (const CZvException& error) {
            return error.GetDescription();
        }
    }

    EnvironmentGuard m_Guards[6] = {EnvironmentGuard("GENICAM_GENTL64_PATH"), EnvironmentGuard("ZORVIN_GENICAM_ROOT"),
                                    EnvironmentGuard("ZORVIN_GENICAM_LOG_CONFIG"), EnvironmentGuard("ZORVIN_GENICAM_CACHE"),
                                    EnvironmentGuard("GENICAM_ROOT_V2_3"), EnvironmentGuard("GENICAM_CACHE_V2_3")};
    fs::path m_Root;
    std::map<std::string, std::unique_ptr<CFakeProducer>> m_Producers;
};

TEST_F(TLManagerTest, StartUpFailuresLoadNothing) {
    // A null Unset leaves the environment complete. The first two rows name a producer that does
    // exist, so the missing variable alone stops the start; an empty list and a list of absent
    // files end in the same message.
    const struct {
        const char* Unset;
        std::vector<std::string> Names;
        const char* Expected;
    } cases[] = {
        {"ZORVIN_GENICAM_LOG_CONFIG", {"A.cti"}, "Failed to get environment"},
        {"GENICAM_GENTL64_PATH", {"A.cti"}, "Failed to get GenTL path"},
        {nullptr, {}, "Not found TL library"},
        {nullptr, {"ZvGVTL.cti", "ZvUSBTL.cti"}, "Not found TL library"},
    };
    for (const auto& row : cases) {
        SetEnvironment();
        if (row.Unset) {
            unsetenv(row.Unset);
        }
        EXPECT_EQ(row.Expected, InitError(row.Names)) << row.Expected;
        EXPECT_TRUE(CTLManager::GetInstance().GetTLs().empty());
        EXPECT_EQ(0u, Producer("A.cti").CallCount("GCInitLib"));
    }
    // The copy happens before anything is looked for, and stops at the missing variable.
    SetEnvironment();
    unsetenv("ZORVIN_GENICAM_LOG_CONFIG");
    // InitError is used for its catch: the start is expected to throw, and the check below still
    // has to run.
    InitError({"A.cti"});
    EXPECT_STREQ("/opt/genicam", std::getenv("GENICAM_ROOT_V2_3"));
}

TEST_F(TLManagerTest, LoadsTheProducersFoundAndClosesThemAgain) {
    // B and C differ just in letter case. The type is matched exactly, so B becomes a CGevTL and C
    // stays a general one.
    Producer("B.cti").SetTLType("GEV");
    Producer("C.cti").SetTLType("gev");
    CTLManager& manager = CTLManager::GetInstance();
    // ZvGVTL.cti is not in the folder. It is passed over without counting as a load failure, and
    // the three others keep the order of the names, which the indices below rely on.
    manager.DoInit({"ZvGVTL.cti", "A.cti", "B.cti", "C.cti"});
    const std::vector<CTLPointer> tls = manager.GetTLs();
    ASSERT_EQ(3u, tls.size());
    EXPECT_TRUE(tls[0]->IsOpen());
    EXPECT_EQ(nullptr, std::dynamic_pointer_cast<CGevTL>(tls[0]));
    EXPECT_NE(nullptr, std::dynamic_pointer_cast<CGevTL>(tls[1]));
    EXPECT_EQ(nullptr, std::dynamic_pointer_cast<CGevTL>(tls[2]));
    EXPECT_EQ(tls[1], manager.GetTLPointer(tls[1].get()));
    EXPECT_TRUE(manager.GetLoadFailures().empty());

    // The refused second start must leave the three loaded producers as they were.
    EXPECT_EQ("Can not initialize again without uninitialization", InitError({"A.cti"}));
    EXPECT_EQ(3u, manager.GetTLs().size());

    for (const char* name : {"A.cti", "B.cti", "C.cti"}) {
        Producer(name).CallLog();
    }
    manager.DoUninit();
    for (const char* name : {"A.cti", "B.cti", "C.cti"}) {
        const std::string log = Producer(name).CallLog();
        // Tests that the log ends with these 18 characters: in a log of 30 they have to be found
        // at position 12. The system is thus closed before its library, with no call after that.
        EXPECT_EQ(log.size() - std::string("TLClose,GCCloseLib").size(), log.rfind("TLClose,GCCloseLib")) << name << log;
    }
    // The copied list still holds the object after the manager let go of it, so its state can be
    // read: closed, not destroyed.
    EXPECT_FALSE(tls[0]->IsOpen());
    EXPECT_TRUE(manager.GetTLs().empty());
    // Shutting down twice has to be harmless; TearDown adds a third time.
    manager.DoUninit();
}

// One broken producer does not take the others down: it is undone, reported, and the rest load.
TEST_F(TLManagerTest, ProducerFailingToOpenIsReportedAndTheOthersLoad) {
    Producer("B.cti").SetResult("TLOpen", GC_ERR_RESOURCE_IN_USE, "no driver");
    CTLManager& manager = CTLManager::GetInstance();
    manager.DoInit({"A.cti", "B.cti", "C.cti"});
    EXPECT_EQ(2u, manager.GetTLs().size());
    const std::vector<TL_LOAD_FAILURE> failures = manager.GetLoadFailures();
    ASSERT_EQ(1u, failures.size());
    EXPECT_EQ((m_Root / "B.cti").string(), failures[0].Path);
    EXPECT_NE(std::string::npos, failures[0].Message.find("no driver"));
    // GCInitLib had succeeded for B when TLOpen failed, so that step is undone. C follows B in the
    // list, and its TLOpen shows that loading went on after the failure.
    EXPECT_EQ(1u, Producer("B.cti").CallCount("GCCloseLib"));
    EXPECT_EQ(1u, Producer("C.cti").CallCount("TLOpen"));
}

TEST_F(TLManagerTest, WhenNoProducerOpensTheFirstErrorIsThrownAndAllIsRolledBack) {
    for (const char* name : {"A.cti", "B.cti"}) {
        Producer(name).SetResult("TLOpen", GC_ERR_RESOURCE_IN_USE, std::string("broken ").append(name).c_str());
    }
    Producer("C.cti").SetResult("GCInitLib", GC_ERR_ERROR, "no init");
    // All three fail, and the exception carries the error of the first one in the order of the
    // names. The failure list still holds three entries after the throw.
    EXPECT_EQ("broken A.cti", InitError({"A.cti", "B.cti", "C.cti"}));
    EXPECT_TRUE(CTLManager::GetInstance().GetTLs().empty());
    EXPECT_EQ(3u, CTLManager::GetInstance().GetLoadFailures().size());
    // A got through GCInitLib and has to be closed again; C failed in GCInitLib itself, so TLOpen
    // is never tried on it.
    EXPECT_EQ(1u, Producer("A.cti").CallCount("GCCloseLib"));
    EXPECT_EQ(0u, Producer("C.cti").CallCount("TLOpen"));

    // Not initialised: a later start begins from scratch.
    Producer("A.cti").ClearResult("TLOpen");
    // Called directly, so it would throw if the failed start had left the manager marked as
    // initialised.
    CTLManager::GetInstance().DoInit({"A.cti"});
    EXPECT_EQ(1u, CTLManager::GetInstance().GetTLs().size());
}

}  // namespace
