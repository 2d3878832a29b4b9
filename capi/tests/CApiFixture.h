// Runs the real libZvIAPI against the USB3 Vision producer's simulated cameras and, in the
// place of the GigE producer, the client library's scriptable fake producer.
#pragma once

#include "CApiCalls.h"
#include "ZvIAPI.h"
#include "fake/FakeProducerControl.h"
#include "sim/U3VSim.h"
#include "sim/USB2Sim.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The fake producer instance the library loads: the same file, so the same loaded module.
struct FAKE_GIGE
{
    FAKE_GIGE()
    {
        module = dlopen(ZV_FAKE_TL_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!module)
            throw std::runtime_error("fake producer missing");
        Reset = Resolve<PFakeTL_Reset>("FakeTL_Reset");
        SetTLType = Resolve<PFakeTL_SetTLType>("FakeTL_SetTLType");
        AddInterface = Resolve<PFakeTL_AddInterface>("FakeTL_AddInterface");
        SetDevices = Resolve<PFakeTL_SetDevices>("FakeTL_SetDevices");
        SetInterfaceOption = Resolve<PFakeTL_SetInterfaceOption>("FakeTL_SetInterfaceOption");
        SetResult = Resolve<PFakeTL_SetResult>("FakeTL_SetResult");
        ClearResult = Resolve<PFakeTL_ClearResult>("FakeTL_ClearResult");
        FireEvent = Resolve<PFakeTL_FireEvent>("FakeTL_FireEvent");
        SetStreamCount = Resolve<PFakeTL_SetStreamCount>("FakeTL_SetStreamCount");
        FillBuffer = Resolve<PFakeTL_FillBuffer>("FakeTL_FillBuffer");
    }
    ~FAKE_GIGE() { dlclose(module); }

    template <typename T>
    T Resolve(const char* name)
    {
        return reinterpret_cast<T>(dlsym(module, name));
    }

    void* module;
    PFakeTL_Reset Reset;
    PFakeTL_SetTLType SetTLType;
    PFakeTL_AddInterface AddInterface;
    PFakeTL_SetDevices SetDevices;
    PFakeTL_SetInterfaceOption SetInterfaceOption;
    PFakeTL_SetResult SetResult;
    PFakeTL_ClearResult ClearResult;
    PFakeTL_FireEvent FireEvent;
    PFakeTL_SetStreamCount SetStreamCount;
    PFakeTL_FillBuffer FillBuffer;
};

// A simulated USB2 camera of one test, serial number prefix plus the process id; removed at its end.
struct USB2_CAMERA
{
    explicit USB2_CAMERA(const std::string& prefix)
        : serial(prefix + std::to_string(getpid())), camera(ZvSim::USB2AddCamera(ZvSim::USB2Identity(serial)))
    {
    }
    ~USB2_CAMERA() { ZvSim::USB2RemoveCamera(camera); }
    USB2_CAMERA(const USB2_CAMERA&) = delete;
    USB2_CAMERA& operator=(const USB2_CAMERA&) = delete;

    std::string serial;
    std::shared_ptr<ZvSim::CUSB2SimCamera> camera;
};

// Two GigE cameras behind adapter if0 (listed out of MAC order) and two USB3 Vision cameras,
// the second with a model name longer than its record field.
class CApiFixture : public ::testing::Test
{
protected:
    static constexpr uint32_t kDeviceCount = 4;
    static constexpr const char* kLongModel = "ModelNameOfFortyCharactersForTheRecord01";

    void SetUp() override
    {
        char folder[] = "/tmp/capi_test_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_folder = folder;
        std::filesystem::create_symlink(ZV_FAKE_TL_PATH, m_folder / "ZvGVTL.cti");
        const std::string path = m_folder.string() + ":" + std::filesystem::path(ZV_U3VTL_PATH).parent_path().string();
        setenv("GENICAM_GENTL64_PATH", path.c_str(), 1);
        setenv("ZV_U3V_CACHE_DIR", m_folder.c_str(), 1);
        for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE"})
            setenv(name, m_folder.c_str(), 1);

        ScriptFake();

        ZvSim::U3VRemoveAllCameras();
        for (int n = 1; n <= 2; ++n) {
            ZvSim::CAMERA_IDENTITY identity;
            identity.SerialNumber = Serial(n);
            if (n == 2)
                identity.ModelName = kLongModel;
            ZvSim::U3VAddCamera(identity);
        }
    }

    void TearDown() override
    {
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
        ZvSim::U3VRemoveAllCameras();
        std::filesystem::remove_all(m_folder);
    }

    // The fake keeps its lists across a library close, as no real producer does: it starts
    // afresh for each initialisation.
    void ScriptFake()
    {
        m_fake.Reset();
        m_fake.SetTLType("GEV");
        m_fake.AddInterface("if0", "GEV", "192.168.77.2");
        m_fake.SetDevices("if0", "camB@192.168.77.11,camA@192.168.77.10");
    }

    // Serial numbers of this process's own, so parallel test processes never share a camera.
    static std::string Serial(int n) { return "C" + std::to_string(getpid()) + "N" + std::to_string(n); }

    void InitAndList()
    {
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
        uint32_t count = 0;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVUpdateAllDeviceList(&count, 1000));
        ASSERT_EQ(kDeviceCount, count);
    }

    FAKE_GIGE m_fake;
    std::filesystem::path m_folder;
};
