// ZvU3VTL.cti over cameras on a USB bus: the usbfs backend talks to the simulated camera model
// through emulated /dev/bus/usb nodes, the way it talks to a camera plugged into the machine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>

#include "StreamFixture.h"
#include "UsbfsTestbed.h"
#include "os/ProcessFlag.h"
#include "sim/SimCameraRegisters.h"

namespace {

constexpr uint32_t kFullWidth = 2048;
constexpr uint32_t kFullHeight = 2048;

class UsbfsCameraTest : public StreamTest {
protected:
    std::shared_ptr<ZvSim::CU3VSimDevice> _DoPlugCamera(const ZvSim::CAMERA_IDENTITY& identity) override {
        auto camera = std::make_shared<ZvSim::CU3VSimDevice>(identity);
        m_bed.Plug(camera, static_cast<uint8_t>(m_cameras.size() + 1));
        return camera;
    }

    void UseFullFrames(size_t buffers) {
        ASSERT_EQ(WriteCamera(ZvSim::Reg::WIDTH, kFullWidth), GC_ERR_SUCCESS);
        ASSERT_EQ(WriteCamera(ZvSim::Reg::HEIGHT, kFullHeight), GC_ERR_SUCCESS);
        Announce(buffers, size_t{kFullWidth} * kFullHeight);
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
    // A camera on the bus is one for the whole machine: its open holds the flag every process sees.
    EXPECT_TRUE(ZvOS::CProcessFlag::IsHeldAnywhere(Serial(1)));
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

}  // namespace

int main(int argc, char** argv) {
    CUsbfsTestbed::EnterMockEnvironment(argc, argv);
    setenv("ZV_U3V_USB", "1", 1);
    unsetenv("ZV_SIM_U3V");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
