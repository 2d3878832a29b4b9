// End to end against the USB3 Vision producer over simulated cameras: the manager loads it,
// the update agency lists the cameras, a camera opens with both node maps and its streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "EnvironmentGuard.h"
#include "TLClassMain/IDevice.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/TLManager.h"
#include "TLClassMain/UpdateAgency.h"
#include "sim/U3VSim.h"

namespace {

class RealProducerTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZvSim::U3VRemoveAllCameras();
        char folder[] = "/tmp/tlclass_u3v_cache_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_CacheDir = folder;
        setenv("ZV_U3V_CACHE_DIR", m_CacheDir.c_str(), 1);
        setenv("GENICAM_GENTL64_PATH", std::filesystem::path(ZV_U3VTL_PATH).parent_path().c_str(), 1);
        for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE"}) {
            setenv(name, m_CacheDir.c_str(), 1);
        }
        for (size_t n = 1; n <= 2; ++n) {
            ZvSim::CAMERA_IDENTITY identity;
            identity.SerialNumber = "T" + std::to_string(getpid()) + "N" + std::to_string(n);
            ZvSim::U3VAddCamera(identity);
        }
        CTLManager::GetInstance().DoInit({"ZvGVTL.cti", "ZvUSBTL.cti", "ZvU3VTL.cti"});
    }
    void TearDown() override {
        CTLManager::GetInstance().DoUninit();
        ZvSim::U3VRemoveAllCameras();
        std::filesystem::remove_all(m_CacheDir);
    }

    std::vector<std::shared_ptr<IDevice>> AllDevices() {
        RefreshDeviceLists(CTLManager::GetInstance().GetTLs(), 1000, EGevDiscoveryMode::LimitedBroadcast);
        std::vector<std::shared_ptr<IDevice>> devices;
        for (const CTLPointer& tl : CTLManager::GetInstance().GetTLs()) {
            for (const std::shared_ptr<IInterface>& item : tl->GetInterfaces()) {
                const std::vector<std::shared_ptr<IDevice>> own = item->GetDevices();
                devices.insert(devices.end(), own.begin(), own.end());
            }
        }
        return devices;
    }

    EnvironmentGuard m_Guards[5] = {EnvironmentGuard("ZV_U3V_CACHE_DIR"), EnvironmentGuard("GENICAM_GENTL64_PATH"),
                                    EnvironmentGuard("ZORVIN_GENICAM_ROOT"), EnvironmentGuard("ZORVIN_GENICAM_LOG_CONFIG"),
                                    EnvironmentGuard("ZORVIN_GENICAM_CACHE")};
    std::string m_CacheDir;
};

TEST_F(RealProducerTreeTest, SimulatedCamerasAreListedOpenedAndClosed) {
    const std::vector<CTLPointer> tls = CTLManager::GetInstance().GetTLs();
    ASSERT_EQ(1u, tls.size());
    EXPECT_TRUE(tls[0]->IsOpen());
    EXPECT_TRUE(tls[0]->GetTLInfo().TLTypeValid);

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
