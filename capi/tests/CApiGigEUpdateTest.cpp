// ZVUpdateDeviceList through the GigE producer inside network namespaces: against a host that
// answers every discovery with many devices whose control channels never answer, and against
// several simulated cameras on one link.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "NetnsSupport.h"
#include "ZvIAPI.h"

namespace {

// The producers of the build, none of which lists a camera but the GigE one in a test's
// namespaces; their files in a folder of the test's own, removed at the end.
class CApiGigEUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        ZV_REQUIRE_NETNS();
        char folder[] = "/tmp/capi_gige_update_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_folder = folder;
        setenv("GENICAM_GENTL64_PATH", ZV_PRODUCER_DIR, 1);
        setenv("ZV_U3V_USB", "0", 1);
        setenv("ZV_U3V_CACHE_DIR", folder, 1);
        for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE"})
            setenv(name, folder, 1);
    }
    void TearDown() override {
        setenv("ZV_GIGE_ADAPTERS", "", 1);
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }

    std::string m_folder;
};

}  // namespace

TEST_F(CApiGigEUpdate, UnansweringDevicesKeepAnUpdateToItsTimeOut)
{
    struct ROW {
        size_t devices;
        uint32_t listed;
    };
    for (const ROW& row : {ROW{40, 40}, ROW{3000, 1024}}) {
        SCOPED_TRACE(row.devices);
        ZvTest::CNetnsPair pair;
        GvcpTest::CDiscoveryFlood flood(pair, GvcpTest::Ip(192, 168, 77, 2), row.devices);
        setenv("ZV_GIGE_ADAPTERS", pair.HostInterface().c_str(), 1);
        pair.RunIn(pair.HostNamespace(), [&] {
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
            uint32_t count = 0;
            for (int update = 0; update < 3 && count < row.listed; ++update) {
                const auto start = std::chrono::steady_clock::now();
                EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
                // Time-out and one probe: 1.6 s; 24 s for 40 such devices before. The bound leaves room
                // for a loaded machine and the sanitizers.
                const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                EXPECT_LT(used.count(), 5000) << "update " << update << ", " << count << " listed";
            }
            EXPECT_EQ(row.listed, count);
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
        });
        setenv("ZV_GIGE_ADAPTERS", "", 1);
    }
}

// Three cameras on one link are listed with their own serial numbers, those of their discovery
// answers, and each opens by its serial number.
TEST_F(CApiGigEUpdate, EveryCameraIsListedWithItsOwnSerialAndOpensByIt)
{
    ZvTest::NETNS_PAIR_OPTIONS options;
    options.CameraAddresses = {"192.168.77.2/24", "192.168.77.3/24", "192.168.77.4/24"};
    ZvTest::CNetnsPair pair(options);
    GvcpTest::CSimProgram cameras(pair, {"-a", "192.168.77.2/24", "-n", "3"});
    std::set<std::string> serials;
    for (const auto& answer : GvcpTest::Discover(pair, 1, GvcpTest::Ip(192, 168, 77, 1), 0xFFFFFF00, 1000))
        serials.insert(answer->GetSerialNumber());
    ASSERT_EQ(serials.size(), 3u);
    setenv("ZV_GIGE_ADAPTERS", pair.HostInterface().c_str(), 1);
    pair.RunIn(pair.HostNamespace(), [&] {
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
        // A first listing may end before every camera answered.
        uint32_t count = 0;
        for (int update = 0; update < 5 && count < 3; ++update)
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&count, 1000));
        ASSERT_EQ(count, 3u);
        ZV_DEVICE_BASE_INFO infos[3] = {};
        size_t size = sizeof(infos);
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetAllDeviceBaseInfo(infos, &size));
        std::multiset<std::string> listed;
        for (const ZV_DEVICE_BASE_INFO& info : infos) listed.insert(info.szSN);
        EXPECT_EQ(listed, std::multiset<std::string>(serials.begin(), serials.end()));
        for (const std::string& serial : serials) {
            const ZV_OPEN_PARAM param = {serial.c_str(), ZV_OPEN_SN, ZV_ACCESS_CONTROL};
            ZV_DEV_HANDLE device = nullptr;
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVOpenDevice(&param, &device)) << serial;
            if (device != nullptr) {
                EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device)) << serial;
            }
        }
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    });
}
