// ZV_SIM_USB2 names how many cameras the simulator holds on first use; its own process, since
// the variable counts only before the first camera is asked for. ZV_SIM_USB2_LINK=unpaced, read as
// each camera is made, lets its frames go faster than the link.
#include <chrono>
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

// Only the exact word unpaces the link; the variable is taken as each camera is made.
TEST(USB2Simulator, OnlyUnpacedInTheEnvironmentUnpacesTheLink) {
    struct CASE {
        const char* link;  // null: unset
        bool paced;
    };
    for (const CASE& c : {CASE{nullptr, true}, CASE{"unpaced", false}, CASE{"", true}, CASE{"UNPACED", true},
                          CASE{"unpaced ", true}, CASE{"paced", true}}) {
        if (c.link != nullptr) setenv("ZV_SIM_USB2_LINK", c.link, 1);
        else unsetenv("ZV_SIM_USB2_LINK");
        const auto camera = ZvSim::USB2AddCamera(ZvSim::USB2Identity("U2LINK"));
        unsetenv("ZV_SIM_USB2_LINK");
        EXPECT_EQ(camera->IsLinkPaced(), c.paced) << (c.link ? c.link : "unset");
        ZvSim::USB2RemoveCamera(camera);
    }
}

// An hour of what the link carries passes an unpaced link without a wait.
TEST(USB2Simulator, AnUnpacedLinkHoldsNoFrameBack) {
    setenv("ZV_SIM_USB2_LINK", "unpaced", 1);
    const auto camera = ZvSim::USB2AddCamera(ZvSim::USB2Identity("U2UNPACED"));
    unsetenv("ZV_SIM_USB2_LINK");
    const auto start = std::chrono::steady_clock::now();
    camera->CarryOverLink(static_cast<size_t>(ZvSim::USB2_LINK_BYTES_PER_SECOND * 3600));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
    ZvSim::USB2RemoveCamera(camera);
}

}  // namespace
