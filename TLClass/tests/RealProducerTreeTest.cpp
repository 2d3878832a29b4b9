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

// A camera that left the bus is listed again by the first update after it came back, whether it
// was the only one (the list went empty in between) or one of two.
TEST_F(RealProducerTreeTest, RepluggedCameraIsListedByTheNextUpdate) {
    struct CASE {
        const char* name;
        size_t unplugged;
    };
    for (const CASE& c : {CASE{"the only one", 2}, CASE{"one of two", 1}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(2u, AllDevices().size());
        const std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> cameras = ZvSim::U3VCameras();
        for (size_t n = 0; n < c.unplugged; ++n) {
            cameras[n]->Unplug();
        }
        EXPECT_EQ(2u - c.unplugged, AllDevices().size());
        cameras[0]->Replug();
        const std::vector<std::shared_ptr<IDevice>> devices = AllDevices();
        ASSERT_EQ(3u - c.unplugged, devices.size());
        // The selector walk read every listed camera's own record.
        for (const std::shared_ptr<IDevice>& device : devices) {
            EXPECT_TRUE(device->GetCommonDeviceInfo().DeviceSerialNumberValid);
        }
        for (const std::shared_ptr<ZvSim::CU3VSimDevice>& camera : cameras) {
            camera->Replug();
        }
    }
}

}  // namespace
