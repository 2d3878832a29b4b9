// ZV_SIM_U3V=N: the driver presents N simulated cameras with distinct serial numbers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "U3VEnumerator.h"
#include "sim/U3VSim.h"

namespace {

// Set before anything asks for the simulated cameras, as a launcher's environment would.
const bool kEnvironmentSet = setenv("ZV_SIM_U3V", "3", 1) == 0;

TEST(SimulatedCamerasFromEnvironment, EnumerateInPortOrderWithDistinctSerials) {
    ASSERT_TRUE(kEnvironmentSet);
    const auto list = GenICam::U3V::CU3VEnumerator().UpdateDeviceList();
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ("ZvSim(SIM0001)", list[0]->GetID());
    EXPECT_EQ("ZvSim(SIM0002)", list[1]->GetID());
    EXPECT_EQ("ZvSim(SIM0003)", list[2]->GetID());
    EXPECT_EQ(0x8086, list[0]->GetHostControllerVendorID());
    EXPECT_EQ(ZvSim::U3VCamera(1)->DevicePath(), list[1]->GetDevicePath());
}

}  // namespace
