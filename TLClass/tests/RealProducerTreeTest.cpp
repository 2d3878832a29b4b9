// End to end against the USB3 Vision producer over simulated cameras: the manager loads it,
// the update agency lists the cameras, a camera opens with both node maps and its streams.
#include "RealProducerFixture.h"

namespace {

using RealProducerTreeTest = CRealProducerTest;

TEST_F(RealProducerTreeTest, SimulatedCamerasAreListedOpenedAndClosed) {
    const std::vector<CTLPointer> tls = CTLManager::GetInstance().GetTLs();
    // Every producer of the folder is loaded; with no GigE adapter only the USB3 Vision one lists cameras.
    ASSERT_FALSE(tls.empty());
    for (const CTLPointer& tl : tls) {
        EXPECT_TRUE(tl->IsOpen());
        EXPECT_TRUE(tl->GetTLInfo().TLTypeValid);
    }

    const std::vector<std::shared_ptr<IDevice>> devices = AllDevices();
    ASSERT_EQ(2u, devices.size());
    const std::shared_ptr<IDevice> camera = devices[0];
    EXPECT_EQ("Zorvin", camera->GetDeviceInfo().Vendor.substr(0, 6));
    EXPECT_TRUE(camera->GetCommonDeviceInfo().DeviceSerialNumberValid);

    camera->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    ASSERT_NE(nullptr, camera->GetRemoteFeatureControl());
    EXPECT_LT(0, camera->GetRemoteFeatureControl()->DoGetInt("Width"));
    EXPECT_NE(nullptr, camera->GetFeatureControl());
    EXPECT_FALSE(camera->GetDataStreamIDs().empty());
    EXPECT_FALSE(camera->IsOffline());
    // USB producers have no device-loss event: no thread watches for it.
    EXPECT_EQ(0u, camera->GetDeviceOfflineEventThreadId());
    // A second refresh keeps the open camera's object.
    EXPECT_EQ(camera, AllDevices()[0]);
    camera->DoCloseDevice();
    EXPECT_FALSE(camera->IsOpen());
}

}  // namespace
