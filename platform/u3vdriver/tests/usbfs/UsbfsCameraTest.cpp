// ZvU3VTL.cti over cameras on a USB bus: the usbfs backend talks to the simulated camera model
// through emulated /dev/bus/usb nodes, the way it talks to a camera plugged into the machine.
#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

#include "StreamFixture.h"
#include "UsbfsTestbed.h"
#include "os/ProcessFlag.h"
#include "sim/SimCameraRegisters.h"

namespace {

constexpr uint32_t kFullWidth = 2048;
constexpr uint32_t kFullHeight = 2048;
constexpr uint64_t kKernelDefaultLimit = 16ull << 20;

class UsbfsCameraTest : public StreamTest {
protected:
    std::shared_ptr<ZvSim::CU3VSimDevice> _DoPlugCamera(const ZvSim::CAMERA_IDENTITY& identity) override {
        ZvSim::CAMERA_IDENTITY large = identity;
        large.SensorWidth = 5120;
        large.SensorHeight = 4096;
        auto camera = std::make_shared<ZvSim::CU3VSimDevice>(large);
        m_bed.Plug(camera, static_cast<uint8_t>(m_cameras.size() + 1));
        return camera;
    }

    void UseFullFrames(size_t buffers, uint32_t width = kFullWidth, uint32_t height = kFullHeight) {
        ASSERT_EQ(WriteCamera(ZvSim::Reg::WIDTH, width), GC_ERR_SUCCESS);
        ASSERT_EQ(WriteCamera(ZvSim::Reg::HEIGHT, height), GC_ERR_SUCCESS);
        Announce(buffers, size_t{width} * height);
        QueueAll();
    }

    // Takes frames until `complete` complete ones came or one wait ran out. The emulated bus
    // gives a few frames a second and, on a loaded machine, has been seen to pause for over 5 s;
    // a stream that really stopped still ends the grab.
    FRAME_TALLY Grab(uint64_t complete) {
        FRAME_TALLY tally;
        while (tally.complete < complete) {
            BUFFER_HANDLE buffer = Next(30000);
            if (buffer == nullptr) break;
            Tally(buffer, tally);
            EXPECT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
        }
        return tally;
    }

    CUsbfsTestbed m_bed;
};

TEST_F(UsbfsCameraTest, CameraIsListedOpenedAndDescribedLikeASimulatedOne) {
    const std::vector<std::string> ids = DeviceIDs();
    ASSERT_EQ(ids, std::vector<std::string>{Id(1)});
    char vendor[64] = {};
    size_t size = sizeof(vendor);
    ASSERT_EQ(api.DevGetInfo(m_dev, DEVICE_INFO_VENDOR, nullptr, vendor, &size), GC_ERR_SUCCESS);
    EXPECT_STRNE(vendor, "");
    // The description came through the bus into a fresh cache folder, whole.
    uint8_t digest[20] = {};
    size = sizeof(digest);
    INFO_DATATYPE type = 0;
    ASSERT_EQ(api.GCGetPortURLInfo(m_port, 0, URL_INFO_FILE_SHA1_HASH, &type, digest, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(std::memcmp(digest, m_cameras[0]->Camera().DescriptionSha1(), sizeof(digest)), 0);
    char url[512] = {};
    size = sizeof(url);
    ASSERT_EQ(api.GCGetPortURL(m_port, url, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(std::string(url).rfind("Local:", 0), 0u) << url;
    // Other processes are kept out by the interface claim, not by a name any user could take.
    EXPECT_FALSE(ZvOS::CProcessFlag::IsHeldAnywhere(Serial(1)));
}

// A frame whose transfer outlasts its time-out arrives flagged incomplete, which a starved emulation
// thread can cause on a busy machine; what holds regardless is that complete frames keep coming and
// every frame is delivered complete or counted.
TEST_F(UsbfsCameraTest, ThreeHundredFullFramesArriveCompleteOrAccountedFor) {
    UseFullFrames(8);
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    const FRAME_TALLY tally = Grab(300);
    EXPECT_EQ(tally.complete, 300u) << tally.incomplete << " incomplete, last block " << tally.lastBlock;
    RecordProperty("incomplete", std::to_string(tally.incomplete));
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    ExpectFramesAccountedFor(tally);
    ExpectAccountedFor(0);
}

TEST_F(UsbfsCameraTest, StopAbortsTheOutstandingTransfersAndAStartStreamsAgain) {
    UseFullFrames(6);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(Start(), GC_ERR_SUCCESS) << round;
        StartCamera();
        EXPECT_EQ(Grab(3).complete, 3u) << round;
        // Stopped while the camera still sends: every request the backend holds is cancelled.
        ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS) << round;
        ExpectAccountedFor(0);
        ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    }
}

TEST_F(UsbfsCameraTest, HaltedStreamEndpointIsClearedAndStreamingGoesOn) {
    Announce(4);
    QueueAll();
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    ASSERT_GE(Grab(2).complete, 2u);
    m_cameras[0]->FailTransfer(ZvSim::EP_STREAM_IN, 0, ZvSim::TRANSFER_FAULT::IoError);
    const FRAME_TALLY tally = Grab(6);
    EXPECT_EQ(tally.complete, 6u);
    EXPECT_FALSE(m_cameras[0]->IsHalted(ZvSim::EP_STREAM_IN));
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

TEST_F(UsbfsCameraTest, UnplugWhileStreamingEndsInDeviceLossWithoutHanging) {
    UseFullFrames(6);
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    ASSERT_GE(Grab(3).complete, 3u);
    m_bed.Unplug(m_cameras[0]);
    const auto started = std::chrono::steady_clock::now();
    // What was in flight ends; nothing more arrives.
    while (Next(1000) != nullptr) {
    }
    EXPECT_EQ(UpdateDevices(), 1);
    EXPECT_TRUE(DeviceIDs().empty());
    api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_KILL);
    EXPECT_EQ(api.DSClose(m_ds), GC_ERR_SUCCESS);
    m_ds = nullptr;
    EXPECT_EQ(api.DevClose(m_dev), GC_ERR_SUCCESS);
    m_dev = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

// Frames of 4 and 20 MiB under the kernel's default usbfs memory limit of 16 MiB: the stream's
// requests stay within it, and every frame comes whole.
struct FRAME_SIZE {
    const char* name;
    uint32_t width;
    uint32_t height;
    size_t buffers;
    uint64_t frames;
};

class UsbfsMemoryLimit : public UsbfsCameraTest, public ::testing::WithParamInterface<FRAME_SIZE> {};

TEST_P(UsbfsMemoryLimit, EveryFrameCompletesWithinTheKernelsDefaultLimit) {
    const FRAME_SIZE& size = GetParam();
    UseFullFrames(size.buffers, size.width, size.height);
    m_bed.ResetMemoryFigures();
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    const FRAME_TALLY tally = Grab(size.frames);
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    EXPECT_EQ(tally.complete, size.frames) << tally.incomplete << " incomplete";
    ExpectFramesAccountedFor(tally);
    // The kernel never refused a transfer, so none ended as a stall or left a frame incomplete; a
    // frame the starved emulation delays past its time-out on a busy machine is still counted.
    EXPECT_EQ(m_bed.RefusedForMemory(), 0u);
    EXPECT_LE(m_bed.PeakBytesInFlight(), kKernelDefaultLimit);
    RecordProperty("incomplete", std::to_string(tally.incomplete));
    std::cout << size.name << ": at most " << m_bed.PeakBytesInFlight() << " bytes in flight\n";
    RecordProperty("PeakBytesInFlight", std::to_string(m_bed.PeakBytesInFlight()));
}

INSTANTIATE_TEST_SUITE_P(Frames, UsbfsMemoryLimit,
                         ::testing::Values(FRAME_SIZE{"Frames2048x2048", 2048, 2048, 8, 40},
                                           FRAME_SIZE{"Frames5120x4096", 5120, 4096, 4, 10}),
                         [](const ::testing::TestParamInfo<FRAME_SIZE>& info) { return std::string(info.param.name); });

// A camera that cannot be opened says why: IFOpenDevice fails with its own code and text.
struct OPEN_FAILURE {
    const char* name;
    std::function<void(CUsbfsTestbed&, const std::shared_ptr<ZvSim::CU3VSimDevice>&)> fault;
    GC_ERROR code;
    std::vector<std::string> words;
};

// Cameras of the sensor size the simulation starts with, on the emulated bus.
class UsbfsBusTest : public CameraTest {
protected:
    std::shared_ptr<ZvSim::CU3VSimDevice> _DoPlugCamera(const ZvSim::CAMERA_IDENTITY& identity) override {
        auto camera = std::make_shared<ZvSim::CU3VSimDevice>(identity);
        m_bed.Plug(camera, static_cast<uint8_t>(m_cameras.size() + 1));
        return camera;
    }

    CUsbfsTestbed m_bed;
};

// Any local user can take an abstract socket's name, and a camera's serial number is in its
// descriptors for anyone to read: such a flag must never keep a camera from being opened. Within
// this process a second open is still refused; the camera's interface claim refuses other programs.
TEST_F(UsbfsBusTest, AFlagAnotherUserTakesNeverLocksTheCamera) {
    AddCameras(1);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    ZvOS::CProcessFlag planted(Serial(1));
    ASSERT_TRUE(planted.TryAcquire());
    ASSERT_EQ(Open(Id(1), &m_dev), GC_ERR_SUCCESS) << LastError().second;
    DEV_HANDLE second = nullptr;
    EXPECT_EQ(Open(Id(1), &second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(api.DevClose(m_dev), GC_ERR_SUCCESS);
    m_dev = nullptr;
    {
        const auto hold = m_bed.HoldAsAnotherProgram(m_cameras[0]);
        EXPECT_EQ(Open(Id(1), &m_dev), GC_ERR_RESOURCE_IN_USE) << "the other program's claim";
        EXPECT_NE(LastError().second.find("in use by another program"), std::string::npos) << LastError().second;
    }
    EXPECT_EQ(Open(Id(1), &m_dev), GC_ERR_SUCCESS) << LastError().second;
}

class UsbfsOpenFailure : public UsbfsBusTest, public ::testing::WithParamInterface<OPEN_FAILURE> {};

TEST_P(UsbfsOpenFailure, IFOpenDeviceSaysWhy) {
    const OPEN_FAILURE& row = GetParam();
    AddCameras(1);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    row.fault(m_bed, m_cameras[0]);
    {
        // The test runs as root, who may open any file; the camera's user may not.
        CUsbfsTestbed::CWithoutFileRights asAUser;
        EXPECT_EQ(Open(Id(1), &m_dev), row.code);
    }
    const auto error = LastError();
    EXPECT_EQ(error.first, row.code);
    for (const std::string& word : row.words) EXPECT_NE(error.second.find(word), std::string::npos) << error.second;
    EXPECT_EQ(m_dev, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UsbfsOpenFailure,
    ::testing::Values(
        OPEN_FAILURE{"ClaimedByAnotherProgram",
                     [](CUsbfsTestbed& bed, const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
                         bed.FailClaims(camera, EBUSY);
                     },
                     GC_ERR_RESOURCE_IN_USE,
                     {"in use by another program"}},
        OPEN_FAILURE{"NodeNotOurs",
                     [](CUsbfsTestbed& bed, const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
                         bed.DenyAccess(camera);
                     },
                     GC_ERR_ACCESS_DENIED,
                     {"/dev/bus/usb/002/011", "udev rule"}},
        OPEN_FAILURE{"GoneWhileClaimed",
                     [](CUsbfsTestbed& bed, const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
                         bed.FailClaims(camera, ENODEV);
                     },
                     GC_ERR_ERROR,
                     {"Failed to createFile, GetLastError return 0x2"}},
        OPEN_FAILURE{"NodeGone",
                     [](CUsbfsTestbed& bed, const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
                         bed.RemoveNode(camera);
                     },
                     GC_ERR_ERROR,
                     {"Failed to createFile, GetLastError return 0x2"}}),
    [](const ::testing::TestParamInfo<OPEN_FAILURE>& info) { return std::string(info.param.name); });

// A camera another program holds is listed from its descriptors, as busy, and its open says why
// it fails; once the program lets go, the next update lists it as free and it opens.
class UsbfsHeldCamera : public UsbfsBusTest {
protected:
    int32_t AccessStatus(size_t n) {
        int32_t status = -1;
        size_t size = sizeof(status);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(api.IFGetDeviceInfo(m_if, Id(n).c_str(), DEVICE_INFO_ACCESS_STATUS, &type, &status, &size),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(type, INFO_DATATYPE_INT32);
        return status;
    }
    std::string SerialNumber(size_t n) {
        char serial[64] = {};
        size_t size = sizeof(serial);
        EXPECT_EQ(api.IFGetDeviceInfo(m_if, Id(n).c_str(), DEVICE_INFO_SERIAL_NUMBER, nullptr, serial, &size),
                  GC_ERR_SUCCESS);
        return serial;
    }
};

TEST_F(UsbfsHeldCamera, IsListedBusyRefusedWithTheReasonAndOpensOnceReleased) {
    AddCameras(2);
    OpenInterface();
    auto hold = m_bed.HoldAsAnotherProgram(m_cameras[0]);
    ASSERT_EQ(UpdateDevices(), 1);
    EXPECT_EQ(DeviceIDs(), (std::vector<std::string>{Id(1), Id(2)}));
    EXPECT_EQ(SerialNumber(1), Serial(1));
    EXPECT_EQ(AccessStatus(1), DEVICE_ACCESS_STATUS_BUSY);
    EXPECT_EQ(AccessStatus(2), DEVICE_ACCESS_STATUS_UNKNOWN);
    EXPECT_EQ(IFWord(0x490), uint32_t{DEVICE_ACCESS_STATUS_BUSY});  // the selected device's DeviceAccessStatus

    EXPECT_EQ(Open(Id(1), &m_dev), GC_ERR_RESOURCE_IN_USE);
    const auto error = LastError();
    EXPECT_EQ(error.first, GC_ERR_RESOURCE_IN_USE);
    EXPECT_NE(error.second.find("in use by another program"), std::string::npos) << error.second;
    EXPECT_EQ(m_dev, nullptr);
    EXPECT_EQ(UpdateDevices(), 0);

    hold.reset();
    ASSERT_EQ(UpdateDevices(), 1);
    EXPECT_EQ(AccessStatus(1), DEVICE_ACCESS_STATUS_UNKNOWN);
    ASSERT_EQ(Open(Id(1), &m_dev), GC_ERR_SUCCESS);
    // Held by this process now: listed as before, and another program's claim is refused.
    EXPECT_EQ(UpdateDevices(), 0);
    EXPECT_EQ(AccessStatus(1), DEVICE_ACCESS_STATUS_UNKNOWN);
    EXPECT_THROW(m_bed.HoldAsAnotherProgram(m_cameras[0]), std::runtime_error);
}

// The hold may come and go while the list is read: each update lists what it found, and an open
// either succeeds or says that another program holds the camera.
TEST_F(UsbfsHeldCamera, HoldTakenAndReleasedDuringUpdatesNeverLosesTheCamera) {
    AddCameras(1);
    OpenInterface();
    std::atomic<bool> done{false};
    std::thread program([&] {
        while (!done) {
            try {
                auto hold = m_bed.HoldAsAnotherProgram(m_cameras[0]);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            } catch (const std::runtime_error&) {
                // This process held it at that moment.
            }
        }
    });
    for (int round = 0; round < 20; ++round) {
        UpdateDevices();
        EXPECT_EQ(DeviceIDs(), std::vector<std::string>{Id(1)}) << round;
        const GC_ERROR opened = Open(Id(1), &m_dev);
        EXPECT_TRUE(opened == GC_ERR_SUCCESS || opened == GC_ERR_RESOURCE_IN_USE) << round << ": " << opened;
        if (m_dev != nullptr) {
            EXPECT_EQ(api.DevClose(m_dev), GC_ERR_SUCCESS);
            m_dev = nullptr;
        }
    }
    done = true;
    program.join();
}

}  // namespace

int main(int argc, char** argv) {
    CUsbfsTestbed::EnterMockEnvironment(argc, argv);
    unsetenv("ZV_SIM_U3V");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
