// ZVUpdateDeviceList through the GigE producer inside network namespaces, against a host that
// answers every discovery with many devices whose control channels never answer.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "NetnsSupport.h"
#include "ZvIAPI.h"

TEST(CApiGigEUpdate, UnansweringDevicesKeepAnUpdateToItsTimeOut)
{
    ZV_REQUIRE_NETNS();
    char folder[] = "/tmp/capi_gige_update_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    // The producers of the build, none of which lists a camera but the GigE one here.
    setenv("GENICAM_GENTL64_PATH", ZV_PRODUCER_DIR, 1);
    setenv("ZV_U3V_USB", "0", 1);
    setenv("ZV_U3V_CACHE_DIR", folder, 1);
    for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE"})
        setenv(name, folder, 1);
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
    std::filesystem::remove_all(folder);
}
