// The device module's device list over the GigE producer, with zvgigesim in network namespaces of
// the test's own: a camera that stops and starts again is listed again by the next update of the
// kind the viewer's update thread runs (500 ms), also after an update with the time-out 0.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "NetnsSupport.h"
#include "ZorvinViewDeviceModule/GcManager.h"

namespace {

size_t ListedAfterUpdate(unsigned timeoutMs) {
    bool changed = false;
    CGcManager::GetInstance()->UpdateDeviceList(timeoutMs, changed);
    return CGcManager::CollectCurrentDevices().size();
}

TEST(DeviceModuleGigE, CameraThatWentAwayAndCameBackIsListedByTheNextUpdate) {
    ZV_REQUIRE_NETNS();
    char folder[] = "/tmp/viewer_devmod_gige_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    // The producers of the build, none of which lists a camera but the GigE one here.
    setenv("GENICAM_GENTL64_PATH", ZV_PRODUCER_DIR, 1);
    setenv("ZV_U3V_USB", "0", 1);
    setenv("ZV_U3V_CACHE_DIR", folder, 1);
    for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE"}) {
        setenv(name, folder, 1);
    }
    const std::vector<std::string> cameraArguments = {"-a", "192.168.77.2/24"};
    ZvTest::CNetnsPair pair;
    auto camera = std::make_unique<GvcpTest::CSimProgram>(pair, cameraArguments);
    setenv("ZV_GIGE_ADAPTERS", pair.HostInterface().c_str(), 1);
    pair.RunIn(pair.HostNamespace(), [&] {
        std::string error;
        ASSERT_TRUE(CGcManager::GetInstance()->Init({"ZvGVTL.cti", "ZvUSBTL.cti", "ZvU3VTL.cti"}, error)) << error;
        EXPECT_EQ(1u, ListedAfterUpdate(500));
        camera.reset();
        EXPECT_EQ(0u, ListedAfterUpdate(500));
        camera = std::make_unique<GvcpTest::CSimProgram>(pair, cameraArguments);
        EXPECT_EQ(1u, ListedAfterUpdate(500)) << "after the restart";
        EXPECT_EQ(0u, ListedAfterUpdate(0));
        EXPECT_EQ(1u, ListedAfterUpdate(500)) << "after the time-out 0";
        CGcManager::GetInstance()->CloseAllDevices();
    });
    setenv("ZV_GIGE_ADAPTERS", "", 1);
    std::filesystem::remove_all(folder);
}

}  // namespace
