// A customer program's view of a USB3 Vision camera on an emulated USB bus, through libZvIAPI:
// a camera another program holds is listed, and opening it says why it fails.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "UsbfsCApiBed.h"

namespace {

// The USB3 Vision producer's I/O status, what calls to an unplugged camera get.
constexpr ZV_STATUS kIOStatus = -1010;

// How a camera leaves the bus: the requests in flight end as the device gone, or first with a
// transaction error, as a controller often reports a pulled cable.
struct UNPLUG_KIND {
    const char* name;
    std::function<void(CUsbfsTestbed&, const std::shared_ptr<ZvSim::CU3VSimDevice>&)> unplug;
};

class UsbfsCApi : public CUsbfsCApiBed {
protected:
    // Unplugged while two threads wait for a trigger that never comes; the waits are ended by a
    // stop when the unplug did not end them, so that a failing run still comes to an end.
    void ExpectFrameWaitsEndAfter(const UNPLUG_KIND& kind) {
        ASSERT_EQ(Devices().size(), 1u);
        ZV_DEV_HANDLE device = nullptr;
        ASSERT_EQ(OpenBySerial(m_serial, &device), ZV_STATUS_SUCCESS);
        int64_t payloadSize = 0;
        ASSERT_EQ(ZVSetEnum(device, ZV_FEATURE_TriggerMode, 1), ZV_STATUS_SUCCESS);
        ASSERT_EQ(ZVGetInt(device, ZV_FEATURE_PayloadSize, &payloadSize), ZV_STATUS_SUCCESS);
        ASSERT_EQ(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), ZV_STATUS_SUCCESS);
        std::atomic<int> waiting{0};
        std::vector<std::future<ZV_STATUS>> waits;
        for (const uint32_t timeoutMs : {0xFFFFFFFFu, 10000u}) {
            waits.push_back(std::async(std::launch::async, [&, timeoutMs] {
                std::vector<uint8_t> image(static_cast<size_t>(payloadSize));
                ZV_FRAME_DATA frame{};
                frame.pImageBuffer = image.data();
                ++waiting;
                return ZVGetImage(device, &frame, timeoutMs);
            }));
        }
        while (waiting < 2) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

        setenv("ZV_DEBUG_OUTPUT", "1", 1);
        ::testing::internal::CaptureStderr();
        const auto unplugged = std::chrono::steady_clock::now();
        kind.unplug(m_bed, m_camera);
        bool ended = true;
        for (std::future<ZV_STATUS>& wait : waits)
            ended = wait.wait_until(unplugged + std::chrono::seconds(1)) == std::future_status::ready && ended;
        const auto took = std::chrono::steady_clock::now() - unplugged;
        // Long enough for a few rounds of any retry that would go on.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::string output = ::testing::internal::GetCapturedStderr();
        unsetenv("ZV_DEBUG_OUTPUT");
        EXPECT_TRUE(ended) << "the waits did not end within 1 s of the unplug";
        std::cout << kind.name << ": waits ended "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the unplug\n";
        EXPECT_EQ(ZVSendCommand(device, ZV_FEATURE_AcquisitionStop), kIOStatus);
        for (std::future<ZV_STATUS>& wait : waits) EXPECT_EQ(wait.get(), kIOStatus);
        EXPECT_EQ(output.find("halted status"), std::string::npos) << output;

        EXPECT_EQ(ZVRegisterCaptureCallback(device, nullptr, [](ZV_FRAME_CALLBACK_PARAM*) {}), ZV_STATUS_SUCCESS);
        EXPECT_EQ(ZVUnregisterCaptureCallback(device), ZV_STATUS_SUCCESS);
        EXPECT_EQ(ZVCloseDevice(device), ZV_STATUS_SUCCESS);
    }

};

TEST_F(UsbfsCApi, CameraAnotherProgramHoldsIsListedAndItsOpenSaysWhy) {
    auto hold = m_bed.HoldAsAnotherProgram(m_camera);
    std::vector<ZV_DEVICE_BASE_INFO> devices = Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(m_serial, devices[0].szSN);
    EXPECT_EQ(devices[0].deviceClass, ZV_DEVICE_CLASS_U3V);
    // The C API's access states end at "no access": a busy device reads as unknown.
    EXPECT_EQ(devices[0].accessStatus, ZV_DEVICE_ACCESS_STATUS_UNKNOWN);

    ZV_DEV_HANDLE device = nullptr;
    const ZV_STATUS refused = OpenBySerial(m_serial, &device);
    EXPECT_NE(refused, ZV_STATUS_SUCCESS);
    EXPECT_NE(refused, ZV_STATUS_NOT_FOUND_DEVICE);
    int32_t code = 0;
    const std::string text = LastErrorText(code);
    EXPECT_EQ(code, refused);
    EXPECT_NE(text.find("in use by another program"), std::string::npos) << text;
    std::cout << "open of a held camera: status " << refused << ", " << text << "\n";

    hold.reset();
    devices = Devices();
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_EQ(OpenBySerial(m_serial, &device), ZV_STATUS_SUCCESS);
    EXPECT_EQ(ZVCloseDevice(device), ZV_STATUS_SUCCESS);
}

// A camera whose node the user may not open is listed without access; its open fails as an access
// the library refuses, with the producer's text that names the node and the udev rule.
// Listing it, from the library's start, writes no debug line: the camera is listed, and no GigE
// adapter is in use that a firewall line could concern.
TEST_F(UsbfsCApi, CameraWithoutAccessIsListedAndItsOpenNamesTheUdevRule) {
    m_bed.DenyAccess(m_camera);
    CUsbfsTestbed::CWithoutFileRights asAUser;
    ASSERT_EQ(ZVCloseLib(), ZV_STATUS_SUCCESS);
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(ZVInitLib(), ZV_STATUS_SUCCESS);
    Devices();
    const std::vector<ZV_DEVICE_BASE_INFO> devices = Devices();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    unsetenv("ZV_DEBUG_OUTPUT");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(m_serial, devices[0].szSN);
    EXPECT_EQ(devices[0].accessStatus, ZV_DEVICE_ACCESS_STATUS_NOACCESS);
    ZV_DEV_HANDLE device = nullptr;
    const ZV_STATUS refused = OpenBySerial(m_serial, &device);
    EXPECT_EQ(refused, ZV_STATUS_INVALID_ACCESS);
    int32_t code = 0;
    const std::string text = LastErrorText(code);
    EXPECT_EQ(code, refused);
    for (const char* words : {"/dev/bus/usb/002/011", "udev rule"})
        EXPECT_NE(text.find(words), std::string::npos) << text;
    std::cout << "open of a camera without access: status " << refused << ", " << text << "\n";
}

// A program that missed the unplug: a failed call tries no endpoint halt on a camera that is gone,
// and once the camera is plugged in again its open says that the handle still open belongs to a
// camera that went away; closed, the camera opens anew.
TEST_F(UsbfsCApi, AHandleKeptOverAReplugTriesNoHaltAndItsOpenSaysTheCameraWentAway) {
    ASSERT_EQ(Devices().size(), 1u);
    ZV_DEV_HANDLE stale = nullptr;
    ASSERT_EQ(OpenBySerial(m_serial, &stale), ZV_STATUS_SUCCESS);
    m_bed.Unplug(m_camera);
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_NE(ZVSetInt(stale, ZV_FEATURE_Width, 64), ZV_STATUS_SUCCESS);
    const std::string output = ::testing::internal::GetCapturedStderr();
    unsetenv("ZV_DEBUG_OUTPUT");
    EXPECT_EQ(output.find("halted status"), std::string::npos) << output;

    m_camera->Replug();
    m_bed.Plug(m_camera, 1);
    ASSERT_EQ(Devices().size(), 1u);
    ZV_DEV_HANDLE handle = nullptr;
    EXPECT_EQ(OpenBySerial(m_serial, &handle), ZV_STATUS_INVALID_ACCESS);
    int32_t code = 0;
    const std::string text = LastErrorText(code);
    EXPECT_NE(text.find("the open handle belongs to a camera that went away"), std::string::npos) << text;
    EXPECT_EQ(ZVCloseDevice(stale), ZV_STATUS_SUCCESS);
    ASSERT_EQ(Devices().size(), 1u);
    ASSERT_EQ(OpenBySerial(m_serial, &handle), ZV_STATUS_SUCCESS) << LastErrorText(code);
    EXPECT_EQ(ZVSetInt(handle, ZV_FEATURE_Width, 64), ZV_STATUS_SUCCESS);
    EXPECT_EQ(ZVCloseDevice(handle), ZV_STATUS_SUCCESS);
}


// A triggered camera unplugged while a thread waits for its frame without a time-out, and one with
// a time-out far longer than the header's bound: each wait ends with the I/O status within 1 s,
// without a stop, and the producer no longer tries to halt the endpoints of a camera that is gone,
// also when a pulled cable first gives transaction errors on every pipe for a while, as behind a
// hub. The stop then fails at the camera yet stops the host side.
TEST_F(UsbfsCApi, AnUnpluggedCameraEndsItsFrameWaitsWithinASecondAndIsNotResynchronized) {
    const auto pullCable = [](uint32_t errorWindowMs) {
        return [errorWindowMs](CUsbfsTestbed& bed, const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
            bed.PullCable(camera, errorWindowMs);
        };
    };
    for (const UNPLUG_KIND& kind : {UNPLUG_KIND{"device gone", &CUsbfsTestbed::Unplug},
                                    UNPLUG_KIND{"transaction error first", pullCable(0)},
                                    UNPLUG_KIND{"transaction errors for 300 ms", pullCable(300)},
                                    UNPLUG_KIND{"transaction errors for 600 ms", pullCable(600)}}) {
        SCOPED_TRACE(kind.name);
        ExpectFrameWaitsEndAfter(kind);
        if (HasFatalFailure()) return;
        m_camera->Replug();
        m_bed.Plug(m_camera, 1);
    }
}

// The library closed and the producers unloaded, the program lives on: a camera plugged in then
// must not bring it down, and the library opened again lists it.
TEST_F(UsbfsCApi, ACameraPluggedInAfterTheLibraryClosedIsListedOnceItOpensAgain) {
    ASSERT_EQ(Devices().size(), 1u);
    ASSERT_EQ(ZVCloseLib(), ZV_STATUS_SUCCESS);
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = m_serial + "B";
    const auto later = std::make_shared<ZvSim::CU3VSimDevice>(identity);
    m_bed.Plug(later, 2);
    m_bed.Unplug(later);
    ASSERT_EQ(ZVInitLib(), ZV_STATUS_SUCCESS);
    later->Replug();
    m_bed.Plug(later, 2);
    EXPECT_EQ(Devices().size(), 2u);
}

}  // namespace

int main(int argc, char** argv) { return RunInUsbfsBed(argc, argv); }
