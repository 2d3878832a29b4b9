/*
 * Starts each test with no simulated cameras and an empty cache folder, then drives the loaded
 * producer through api. The open helpers build on each other in the order system, interface,
 * device list, device, port. They leave their handles in the fixture's members, which the listing,
 * reading and writing helpers use, so OpenInterface has to run before those.
 */
#include "CameraFixture.h"

#include <cstdlib>
#include <filesystem>

void CameraTest::SetUp() {
    ZvSim::U3VRemoveAllCameras();
    // mkdtemp overwrites the six X characters in place, so the template must be a writable array.
    char folder[] = "/tmp/zv_u3v_cache_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_cacheDir = folder;
    setenv("ZV_U3V_CACHE_DIR", m_cacheDir.c_str(), 1);
}

void CameraTest::TearDown() {
    ProducerTest::TearDown();  // closes the system with every interface and device
    ZvSim::U3VRemoveAllCameras();
    std::filesystem::remove_all(m_cacheDir);
}

std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> CameraTest::AddCameras(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        ZvSim::CAMERA_IDENTITY identity;
        // Counting from the cameras already present keeps serials distinct over repeated calls:
        // two cameras, then one more, gives Serial(3).
        identity.SerialNumber = Serial(m_cameras.size() + 1);
        m_cameras.push_back(_DoPlugCamera(identity));
    }
    return m_cameras;
}

void CameraTest::OpenInterface() {
    OpenSystem();
    ASSERT_EQ(api.TLUpdateInterfaceList(m_tl, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(api.TLOpenInterface(m_tl, "VirtualKey", &m_if), GC_ERR_SUCCESS);
}

bool8_t CameraTest::UpdateDevices() {
    // 0xEE is neither 0 nor 1, so a flag the call left unwritten fails a comparison with either.
    bool8_t changed = 0xEE;
    EXPECT_EQ(api.IFUpdateDeviceList(m_if, &changed, 1000), GC_ERR_SUCCESS);
    return changed;
}

std::vector<std::string> CameraTest::DeviceIDs() {
    uint32_t count = 0;
    EXPECT_EQ(api.IFGetNumDevices(m_if, &count), GC_ERR_SUCCESS);
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < count; ++i) {
        char id[256] = {};
        size_t size = sizeof(id);
        EXPECT_EQ(api.IFGetDeviceID(m_if, i, id, &size), GC_ERR_SUCCESS);
        ids.emplace_back(id);
    }
    return ids;
}

GC_ERROR CameraTest::Open(const std::string& id, DEV_HANDLE* phDevice, DEVICE_ACCESS_FLAGS flags) {
    *phDevice = nullptr;
    return api.IFOpenDevice(m_if, id.c_str(), flags, phDevice);
}

void CameraTest::OpenFirstCamera() {
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    ASSERT_EQ(Open(DeviceIDs().at(0), &m_dev), GC_ERR_SUCCESS);
    ASSERT_EQ(api.DevGetPort(m_dev, &m_port), GC_ERR_SUCCESS);
}

std::string CameraTest::IFString(uint64_t address, size_t size) {
    // The filler is not zero, so the text ends only at a terminator that was read; without one,
    // all the bytes are returned.
    std::string bytes(size, '\xEE');
    EXPECT_EQ(api.GCReadPort(m_if, address, &bytes[0], &size), GC_ERR_SUCCESS);
    return bytes.substr(0, bytes.find('\0'));
}

uint32_t CameraTest::IFWord(uint64_t address) {
    uint32_t value = 0;
    size_t size = sizeof(value);
    EXPECT_EQ(api.GCReadPort(m_if, address, &value, &size), GC_ERR_SUCCESS);
    return value;
}

GC_ERROR CameraTest::IFWriteWord(uint64_t address, uint32_t value) {
    size_t size = sizeof(value);
    return api.GCWritePort(m_if, address, &value, &size);
}
