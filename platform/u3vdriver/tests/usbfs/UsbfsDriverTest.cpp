// The driver's paths and enumeration services over a camera on an emulated USB bus: where it
// hangs in the hub tree, and byte counts a hostile device overstates.
#include <gtest/gtest.h>

#include <cstdlib>

#include "RawRequests.h"
#include "UsbfsTestbed.h"
#include "u3vdriver/U3VDriver.h"
#include "u3vdriver/UsbBus.h"

namespace {

using namespace RawRequests;
using ZvU3VDriver::UsbBus;

class UsbfsDriver : public ::testing::Test {
protected:
    void SetUp() override {
        ZvU3VDriver::LoadDriver();
        ZvSim::U3VRemoveAllCameras();
        ZvSim::CAMERA_IDENTITY identity;
        identity.SerialNumber = "USBFS0001";
        identity.SensorWidth = 64;
        identity.SensorHeight = 64;
        m_camera = std::make_shared<ZvSim::CU3VSimDevice>(identity);
        m_bed.Plug(m_camera, 3);
        m_event = ZvOS::CreateEvent(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override {
        if (m_handle != nullptr) ZvOS::CloseHandle(m_handle);
        ZvOS::CloseHandle(m_event);
    }

    std::string CameraPath() {
        auto cameras = UsbBus().GetClassDevs(ZvU3VDriver::GUID_DEVINTERFACE_U3V_DRIVER);
        std::string path;
        EXPECT_TRUE(cameras && cameras->GetDeviceInterfacePath(0, path));
        return path;
    }
    void Open() {
        m_handle = ZvOS::CreateFileA(CameraPath().c_str(), ZvOS::GENERIC_READ | ZvOS::GENERIC_WRITE, 3, nullptr,
                                     ZvOS::OPEN_EXISTING, ZvOS::FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, m_handle);
    }

    CUsbfsTestbed m_bed;
    std::shared_ptr<ZvSim::CU3VSimDevice> m_camera;
    HANDLE m_handle = nullptr;
    HANDLE m_event = nullptr;
};

TEST_F(UsbfsDriver, CameraHangsOnItsPortBelowAControllerOfItsOwnBus) {
    auto cameras = UsbBus().GetClassDevs(ZvU3VDriver::GUID_DEVINTERFACE_U3V_DRIVER);
    ASSERT_TRUE(cameras);
    ASSERT_TRUE(cameras->EnumDeviceInfo(0));
    EXPECT_FALSE(cameras->EnumDeviceInfo(1));
    std::string path, hardwareId, driverKey;
    ASSERT_TRUE(cameras->GetDeviceInterfacePath(0, path));
    ASSERT_TRUE(cameras->GetRegistryProperty(0, ZvU3VDriver::SPDRP_HARDWAREID, hardwareId));
    ASSERT_TRUE(cameras->GetRegistryProperty(0, ZvU3VDriver::SPDRP_DRIVER, driverKey));
    EXPECT_NE(path.find("#zvusbfs-2-3#"), std::string::npos) << path;
    EXPECT_EQ(hardwareId.rfind("USB\\VID_", 0), 0u) << hardwareId;

    auto controllers = UsbBus().GetClassDevs(ZvU3VDriver::GUID_DEVINTERFACE_USB_HOST_CONTROLLER);
    ASSERT_TRUE(controllers);
    std::string controllerPath;
    // The simulated cameras' controller comes first; the USB bus's own follows.
    for (uint32_t i = 0; controllers->GetDeviceInterfacePath(i, controllerPath); ++i)
        if (controllerPath.find("zvusbfs") != std::string::npos) break;
    ASSERT_NE(controllerPath.find("zvusbfs"), std::string::npos);
    auto controller = UsbBus().Open(controllerPath);
    ASSERT_TRUE(controller);
    std::string rootHub;
    ASSERT_TRUE(controller->GetRootHubName(rootHub));
    auto hub = UsbBus().Open("\\\\.\\" + rootHub);
    ASSERT_TRUE(hub);
    std::string onPort;
    ASSERT_TRUE(hub->GetNodeConnectionDriverKeyName(3, onPort));
    EXPECT_EQ(onPort, driverKey);
}

TEST_F(UsbfsDriver, ByteCountsTheDeviceOverstatesStopAtTheCallersBuffer) {
    Open();
    m_bed.OverstateLengths(m_camera, 4096);
    BYTES command = Command(0x0800, ZvSim::U3VReg::ABRM_SBRM_ADDRESS, {}, 8, 7);
    const size_t commandSize = command.size();
    ASSERT_EQ(0u, Bulk(m_handle, m_event, ZvSim::EP_CONTROL_OUT, command));
    EXPECT_LE(command.size(), commandSize);
    BYTES ack(64, 0xEE);
    ASSERT_EQ(0u, Bulk(m_handle, m_event, ZvSim::EP_CONTROL_IN, ack));
    EXPECT_LE(ack.size(), 64u);
    EXPECT_EQ(Get(ack, 12, 8), ZvSim::U3VReg::SBRM);

    // A control transfer: the device descriptor, 18 bytes asked for.
    BYTES packet(HEADER_SIZE + 18, 0);
    const uint8_t setup[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
    std::copy(setup, setup + 8, packet.begin());
    Put(packet, 8, 1000, 4);
    Put(packet, 25, 18, 4);
    packet.resize(packet.size() + 64, 0xEE);  // guard bytes beyond what was asked
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_event;
    if (!ZvOS::DeviceIoControl(m_handle, IOCTL_CONTROL_TRANSFER, packet.data(), static_cast<DWORD>(packet.size()),
                               packet.data(), static_cast<DWORD>(packet.size()), nullptr, &overlapped)) {
        ASSERT_EQ(ZvOS::GetLastError(), ZvOS::ERROR_IO_PENDING);
    }
    ZvOS::WaitForSingleObject(m_event, ZvOS::INFINITE);
    DWORD returned = 0;
    ASSERT_TRUE(ZvOS::GetOverlappedResult(m_handle, &overlapped, &returned, FALSE));
    EXPECT_EQ(returned, HEADER_SIZE + 18);
    EXPECT_EQ(packet[HEADER_SIZE], 18);  // bLength
    EXPECT_EQ(packet[HEADER_SIZE + 18], 0xEE);
}

TEST_F(UsbfsDriver, UnpluggedCameraLeavesTheListAndItsHandleFails) {
    Open();
    m_bed.Unplug(m_camera);
    auto cameras = UsbBus().GetClassDevs(ZvU3VDriver::GUID_DEVINTERFACE_U3V_DRIVER);
    ASSERT_TRUE(cameras);
    EXPECT_FALSE(cameras->EnumDeviceInfo(0));
    BYTES command = Command(0x0800, ZvSim::U3VReg::ABRM_SBRM_ADDRESS, {}, 8, 8);
    EXPECT_EQ(Bulk(m_handle, m_event, ZvSim::EP_CONTROL_OUT, command), ZvOS::ERROR_DEVICE_NOT_CONNECTED);
}

}  // namespace

int main(int argc, char** argv) {
    CUsbfsTestbed::EnterMockEnvironment(argc, argv);
    setenv("ZV_U3V_USB", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
