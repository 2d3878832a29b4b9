// Simulated cameras of the classes a test asks for, reached through the real library: USB3 Vision
// and USB2 cameras in this process, a GigE camera in a camera namespace of the test's own (absent
// where namespaces cannot be made).
#pragma once

#include "CApiCalls.h"
#include "NetnsSupport.h"
#include "ZvIAPI.h"
#include "sim/U3VSim.h"
#include "sim/USB2Sim.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ZvTest {

// The key each open mode takes for one camera; empty where the class has none.
struct SIM_CAMERA {
    ZV_DEVICE_CLASS Class;
    std::string Name;
    std::string Serial;
    std::string UserID;
    std::string IP;
};

inline const char* ClassName(ZV_DEVICE_CLASS cls) {
    return cls == ZV_DEVICE_CLASS_U3V ? "U3V" : cls == ZV_DEVICE_CLASS_USB2 ? "USB2" : "GigE";
}

class CSimulatedCameras {
public:
    // Small sensors keep the buffers of a start small under the sanitizers.
    static constexpr uint32_t kSensorWidth = 640;
    static constexpr uint32_t kSensorHeight = 480;

    explicit CSimulatedCameras(const std::vector<ZV_DEVICE_CLASS>& classes) {
        m_folder = UseProducersWithOwnFiles(ZV_PRODUCER_DIR, "/tmp/capi_sim_cameras_XXXXXX");
        const std::string tag = std::to_string(getpid());
        for (ZV_DEVICE_CLASS cls : classes) {
            if (cls == ZV_DEVICE_CLASS_U3V) __AddU3V("U3V" + tag);
            if (cls == ZV_DEVICE_CLASS_USB2) __AddUSB2("U2" + tag);
            if (cls == ZV_DEVICE_CLASS_GEV && NamespaceUnavailableReason().empty()) __AddGigE();
        }
    }
    ~CSimulatedCameras() {
        m_gige.reset();
        m_pair.reset();
        setenv("ZV_GIGE_ADAPTERS", "", 1);
        for (const auto& camera : m_u3v) ZvSim::U3VRemoveCamera(camera);
        for (const auto& camera : m_usb2) ZvSim::USB2RemoveCamera(camera);
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }
    CSimulatedCameras(const CSimulatedCameras&) = delete;
    CSimulatedCameras& operator=(const CSimulatedCameras&) = delete;

    bool Has(ZV_DEVICE_CLASS cls) const {
        for (const SIM_CAMERA& camera : m_cameras)
            if (camera.Class == cls) return true;
        return false;
    }
    const std::vector<SIM_CAMERA>& Cameras() const { return m_cameras; }
    // A command line to the GigE camera (as zvgigesim takes it); its answer, "ok" when done.
    std::string GigECommand(const std::string& line) const { return m_gige ? m_gige->Command(line) : ""; }
    const std::string& Folder() const { return m_folder; }

    // Runs the body where the library reaches every camera (the host namespace when there is a
    // GigE camera).
    void Run(const std::function<void()>& body) const {
        if (m_pair)
            m_pair->RunIn(m_pair->HostNamespace(), body);
        else
            body();
    }

    // The library initialised and every camera listed; false (with a failure) otherwise.
    bool InitAndList() const {
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
        uint32_t listed = 0;
        for (int update = 0; update < 5 && listed < m_cameras.size(); ++update)
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&listed, 1000));
        EXPECT_EQ(m_cameras.size(), listed);
        return listed == m_cameras.size();
    }

    // Opened with control access by serial number (GigE by address), at the given frame size.
    static ZV_DEV_HANDLE Open(const SIM_CAMERA& camera, int64_t width, int64_t height) {
        ZV_DEV_HANDLE device = nullptr;
        const bool byIP = !camera.IP.empty();
        EXPECT_EQ(ZV_STATUS_SUCCESS, ::Open((byIP ? camera.IP : camera.Serial).c_str(), byIP ? ZV_OPEN_IP : ZV_OPEN_SN,
                                            &device))
            << camera.Name;
        if (!device) return nullptr;
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_Width, width)) << camera.Name;
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_Height, height)) << camera.Name;
        return device;
    }

private:
    static ZvSim::CAMERA_IDENTITY Identity(ZvSim::CAMERA_IDENTITY identity, const std::string& serial) {
        identity.SerialNumber = serial;
        identity.UserDefinedName = "user" + serial;
        identity.SensorWidth = kSensorWidth;
        identity.SensorHeight = kSensorHeight;
        return identity;
    }
    void __AddU3V(const std::string& serial) {
        m_u3v.push_back(ZvSim::U3VAddCamera(Identity(ZvSim::CAMERA_IDENTITY(), serial)));
        m_cameras.push_back({ZV_DEVICE_CLASS_U3V, "U3V", serial, "user" + serial, ""});
    }
    void __AddUSB2(const std::string& serial) {
        ZvSim::CAMERA_IDENTITY identity = Identity(ZvSim::USB2Identity(serial), serial);
        identity.UserDefinedName.clear();
        m_usb2.push_back(ZvSim::USB2AddCamera(identity));
        m_cameras.push_back({ZV_DEVICE_CLASS_USB2, "USB2", serial, "", ""});
    }
    void __AddGigE() {
        m_pair.reset(new CNetnsPair);
        m_gige.reset(new GvcpTest::CSimProgram(*m_pair, {"-a", "192.168.77.2/24", "-n", "1"}));
        setenv("ZV_GIGE_ADAPTERS", m_pair->HostInterface().c_str(), 1);
        // The simulator's serial number for the address.
        m_cameras.push_back({ZV_DEVICE_CLASS_GEV, "GigE", "GESIMA84D02", "", "192.168.77.2"});
    }

    std::string m_folder;
    std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> m_u3v;
    std::vector<std::shared_ptr<ZvSim::CUSB2SimCamera>> m_usb2;
    std::unique_ptr<CNetnsPair> m_pair;
    std::unique_ptr<GvcpTest::CSimProgram> m_gige;
    std::vector<SIM_CAMERA> m_cameras;
};

}  // namespace ZvTest
