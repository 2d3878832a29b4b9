// The manager over the USB3 Vision producer with simulated cameras of this test process's own
// serial numbers, in a cache folder of its own.
#pragma once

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

// SetUp reads m_CameraCount and m_Identity, so a derived fixture changes them in its constructor;
// a change made in the test body comes too late.
class CRealProducerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZvSim::U3VRemoveAllCameras();
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/tlclass_u3v_cache_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_CacheDir = folder;
        setenv("ZV_U3V_CACHE_DIR", m_CacheDir.c_str(), 1);
        setenv("GENICAM_GENTL64_PATH", std::filesystem::path(ZV_U3VTL_PATH).parent_path().c_str(), 1);
        for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE"}) {
            setenv(name, m_CacheDir.c_str(), 1);
        }
        for (size_t n = 1; n <= m_CameraCount; ++n) {
            ZvSim::CAMERA_IDENTITY identity = m_Identity;
            // Process 4711 gets T4711N1 and T4711N2, so test processes running side by side do not
            // share serial numbers.
            identity.SerialNumber = "T" + std::to_string(getpid()) + "N" + std::to_string(n);
            ZvSim::U3VAddCamera(identity);
        }
        // Comes last, because the search for the producers goes through the environment set above.
        CTLManager::GetInstance().DoInit({"ZvGVTL.cti", "ZvUSBTL.cti", "ZvU3VTL.cti"});
    }
    void TearDown() override {
        // The manager is shut down before the cameras and the cache folder it worked with
        // disappear.
        CTLManager::GetInstance().DoUninit();
        ZvSim::U3VRemoveAllCameras();
        std::filesystem::remove_all(m_CacheDir);
    }

    // Refreshes first, then joins the devices of the interfaces in producer order, so a later call
    // reflects cameras plugged or unplugged since.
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

    // Built before SetUp changes these variables and destroyed after TearDown; a variable newly
    // set in SetUp needs a guard here too.
    EnvironmentGuard m_Guards[5] = {EnvironmentGuard("ZV_U3V_CACHE_DIR"), EnvironmentGuard("GENICAM_GENTL64_PATH"),
                                    EnvironmentGuard("ZORVIN_GENICAM_ROOT"), EnvironmentGuard("ZORVIN_GENICAM_LOG_CONFIG"),
                                    EnvironmentGuard("ZORVIN_GENICAM_CACHE")};
    std::string m_CacheDir;
    size_t m_CameraCount = 2;
    ZvSim::CAMERA_IDENTITY m_Identity;
};

