/*
 * Sets up the emulated USB bus for the C API's tests and wraps the calls they share. RunInUsbfsBed
 * prepares the process once, before gtest starts; the fixture then plugs in a camera and opens the
 * library around each test.
 */
#include "UsbfsCApiBed.h"

#include <stdlib.h>

#include <filesystem>

std::string LastErrorText(int32_t& code) {
    size_t size = 0;
    // The call without a buffer only asks for the size, which the second call needs to fill the
    // text.
    EXPECT_EQ(ZVGetLastError(&code, nullptr, &size), ZV_STATUS_SUCCESS);
    std::string text(size, '\0');
    EXPECT_EQ(ZVGetLastError(&code, text.data(), &size), ZV_STATUS_SUCCESS);
    // Going through c_str() cuts the text at its first NUL, so the terminator counted in the size
    // does not end up in the string.
    return text.c_str();
}

std::vector<ZV_DEVICE_BASE_INFO> Devices() {
    uint32_t count = 0;
    EXPECT_EQ(ZVUpdateDeviceList(&count, 1000), ZV_STATUS_SUCCESS);
    std::vector<ZV_DEVICE_BASE_INFO> infos(count);
    // The size is passed in bytes, not in records.
    size_t size = infos.size() * sizeof(ZV_DEVICE_BASE_INFO);
    EXPECT_EQ(ZVGetAllDeviceBaseInfo(infos.data(), &size), ZV_STATUS_SUCCESS);
    return infos;
}

ZV_STATUS OpenBySerial(const std::string& serial, ZV_DEV_HANDLE* handle) {
    const ZV_OPEN_PARAM param{serial.c_str(), ZV_OPEN_SN, ZV_ACCESS_CONTROL};
    return ZVOpenDevice(&param, handle);
}

void CUsbfsCApiBed::SetUp() {
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = m_serial;
    m_camera = std::make_shared<ZvSim::CU3VSimDevice>(identity);
    // The camera is on the bus before the library opens, so the first listing can already find it.
    m_bed.Plug(m_camera, 1);
    ASSERT_EQ(ZVInitLib(), ZV_STATUS_SUCCESS);
}

void CUsbfsCApiBed::TearDown() { EXPECT_EQ(ZVCloseLib(), ZV_STATUS_SUCCESS); }

int RunInUsbfsBed(int argc, char** argv) {
    CUsbfsTestbed::EnterMockEnvironment(argc, argv);
    // Every name the library sets or reads is in the environment before the test bed's thread
    // runs: later calls only replace values.
    char folder[] = "/tmp/capi_usbfs_XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    setenv("GENICAM_GENTL64_PATH", ZV_PRODUCER_DIR, 1);
    setenv("ZV_U3V_CACHE_DIR", folder, 1);
    for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE",
                             "GENICAM_ROOT_V2_3", "GENICAM_LOG_CONFIG_V2_3", "GENICAM_CACHE_V2_3"})
        setenv(name, folder, 1);
    unsetenv("ZV_SIM_U3V");
    unsetenv("ZV_SIM_USB2");
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::filesystem::remove_all(folder);
    return result;
}
