// Runs the GigE customer program (CApiGigEProgram.c) in the host side of a namespace pair of its
// own, with zvgigesim on the camera side and a simulated USB3 Vision camera beside it; the program
// judges and prints what went wrong.
#include <gtest/gtest.h>

#include <string>

#include "NetnsSupport.h"

TEST(CApiGigEProgram, ListsCapturesAndReportsTheLossOfASimulatedCamera) {
    ZV_REQUIRE_NETNS();
    ZvTest::CNetnsPair pair;
    // A second camera outside the host adapter's subnet.
    GvcpTest::CSimProgram camera(pair, {"-a", "192.168.77.2/24", "-a", "192.168.78.5/24"});
    // The description reads an event's frame ID from the data after the event's header.
    ASSERT_EQ("ok", camera.Command("0 event-message eventdata"));
    const std::string dir = ZV_CAPI_GIGE_DIR;
    // A heartbeat tick every 300 ms, so that a reset control is seen soon.
    const std::string environment = "ZV_SIM_U3V=1 TOV_HEARTBEAT_TIMEOUT=900 ZV_GIGE_ADAPTERS=" + pair.HostInterface() +
                                    " GENICAM_GENTL64_PATH=" + ZV_PRODUCER_DIR + " ZV_U3V_CACHE_DIR=" + dir +
                                    " ZORVIN_GENICAM_ROOT=" + dir + " ZORVIN_GENICAM_LOG_CONFIG=" + dir +
                                    " ZORVIN_GENICAM_CACHE=" + dir;
    const std::string command = environment + " " + ZV_CAPI_GIGE_PROGRAM + " " + camera.ControlPath() + " " +
                                std::to_string(camera.Pid());
    std::string output;
    EXPECT_EQ(0, pair.Exec(pair.HostNamespace(), command, &output)) << output;
}
