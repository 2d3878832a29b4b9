// ZV_SIM_USB2 names how many cameras the simulator holds on first use; its own process, since
// the variable counts only before the first camera is asked for.
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "sim/USB2Sim.h"

namespace {

const bool kThreeCameras = [] { return setenv("ZV_SIM_USB2", "3", 1) == 0; }();

TEST(USB2Simulator, CamerasFromTheEnvironmentHaveTheirOwnIdentities) {
    ASSERT_TRUE(kThreeCameras);
    ASSERT_EQ(ZvSim::USB2CameraCount(), 3u);
    std::set<std::string> records;
    const char* serials[] = {"U2SIM0001", "U2SIM0002", "U2SIM0003"};
    for (size_t i = 0; i < 3; ++i) {
        const auto camera = ZvSim::USB2Camera(i);
        EXPECT_EQ(camera->Camera().Identity().ModelName, "ZvSimU2");
        EXPECT_EQ(camera->Camera().Identity().SerialNumber, serials[i]);
        records.insert(camera->RecordText());
    }
    EXPECT_EQ(records.size(), 3u);
    EXPECT_EQ(*records.begin(),
              "<VENDOR>Zorvin</VENDOR><MODEL>ZvSimU2</MODEL><SN>U2SIM0001</SN><DISPLAY>ZvSimU2 U2SIM0001</DISPLAY>");
}

}  // namespace
