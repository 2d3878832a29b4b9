// ZvU3VTL.cti over cameras on a USB bus: the usbfs backend talks to the simulated camera model
// through emulated /dev/bus/usb nodes, the way it talks to a camera plugged into the machine.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "StreamFixture.h"
#include "UsbfsTestbed.h"
#include "os/ProcessFlag.h"
#include "sim/SimCamera.h"
#include "sim/SimCameraRegisters.h"

namespace {

constexpr uint32_t kFullWidth = 2048;
constexpr uint32_t kFullHeight = 2048;
constexpr uint64_t kKernelDefaultLimit = 16ull << 20;

class UsbfsCameraTest : public StreamTest {
protected:
    std::shared_ptr<ZvSim::CU3VSimDevice> _DoPlugCamera(const ZvSim::CAMERA_IDENTITY& identity) override {
        return PlugLargeCamera(identity, m_cameras.size() + 1);
    }
    std::shared_ptr<ZvSim::CU3VSimDevice> PlugLargeCamera(const ZvSim::CAMERA_IDENTITY& identity, size_t port) {
        ZvSim::CAMERA_IDENTITY large = identity;
        large.SensorWidth = 5120;
        large.SensorHeight = 4096;
        auto camera = std::make_shared<ZvSim::CU3VSimDevice>(large);
        m_bed.Plug(camera, static_cast<uint8_t>(port));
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

    // Takes `frames` frames, complete or not; a wait that ran out ends the grab.
    FRAME_TALLY GrabFrames(uint64_t frames) {
        FRAME_TALLY tally;
        while (tally.complete + tally.incomplete < frames && TakeFrame(tally)) {
        }
        return tally;
    }
    bool TakeFrame(FRAME_TALLY& tally) {
        BUFFER_HANDLE buffer = Next(30000);
        if (buffer == nullptr) return false;
        Tally(buffer, tally);
        EXPECT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
        return true;
    }

    // One more camera of this program, streaming full frames into buffers of its own.
    struct OTHER_STREAM {
        std::shared_ptr<ZvSim::CU3VSimDevice> camera;
        DEV_HANDLE dev = nullptr;
        PORT_HANDLE port = nullptr;
        DS_HANDLE ds = nullptr;
        EVENT_HANDLE event = nullptr;
        std::vector<std::vector<uint8_t>> memory;
        std::vector<BUFFER_HANDLE> buffers;
    };
    // The fixture's helpers serve the other stream while it stands in the fixture's place.
    void Swap(OTHER_STREAM& other) {
        std::swap(m_dev, other.dev);
        std::swap(m_port, other.port);
        std::swap(m_ds, other.ds);
        std::swap(m_event, other.event);
        std::swap(m_memory, other.memory);
        std::swap(m_buffers, other.buffers);
    }
    // Opens camera n, listed already, and streams it.
    void OpenAndStream(OTHER_STREAM& other, size_t n, size_t buffers) {
        other.camera = m_spares.at(n - 2);
        Swap(other);
        m_memory.reserve(buffers);
        ASSERT_EQ(Open(Id(n), &m_dev), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DevGetPort(m_dev, &m_port), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DevOpenDataStream(m_dev, "DataStream0", &m_ds), GC_ERR_SUCCESS);
        ASSERT_EQ(api.GCRegisterEvent(m_ds, EVENT_NEW_BUFFER, &m_event), GC_ERR_SUCCESS);
        UseFullFrames(buffers);
        ASSERT_EQ(Start(), GC_ERR_SUCCESS);
        StartCamera();
        Swap(other);
    }
    void Close(OTHER_STREAM& other) {
        Swap(other);
        EXPECT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DSClose(m_ds), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DevClose(m_dev), GC_ERR_SUCCESS);
        m_ds = nullptr;
        m_dev = nullptr;
        Swap(other);
    }
    // Frames from the fixture's stream and each other one in turn.
    void GrabFromEach(std::vector<OTHER_STREAM>& others, uint64_t frames) {
        std::vector<FRAME_TALLY> tallies(others.size());
        FRAME_TALLY tally;
        for (uint64_t i = 0; i < frames; ++i) {
            EXPECT_TRUE(TakeFrame(tally));
            for (size_t n = 0; n < others.size(); ++n) {
                Swap(others[n]);
                EXPECT_TRUE(TakeFrame(tallies[n]));
                Swap(others[n]);
            }
        }
    }

    CUsbfsTestbed m_bed;
    std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> m_spares;  // cameras 2, 3, ... where a test plugs them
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

// Transfers that ended while the program's completion thread could not run for longer than a
// transfer's time-out are whole: the frame waits for them instead of being cut.
TEST_F(UsbfsCameraTest, AFrameWaitsForTransfersThatEndedWhileTheCompletionThreadWasHeldUp) {
    UseFullFrames(4);
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    ASSERT_EQ(Grab(2).complete, 2u);
    m_bed.HoldUpReapWithinFrame(m_cameras[0], 1700);
    const FRAME_TALLY tally = GrabFrames(4);
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    EXPECT_EQ(tally.complete, 4u) << tally.incomplete << " incomplete";
    ExpectFramesAccountedFor(tally);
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

// Every 5th leader lies in one of its image fields, or names a payload type there is none of:
// that frame is incomplete, the others are not, and each keeps its block ID.
TEST_F(UsbfsCameraTest, AFrameWhoseLeaderDoesNotFitItsPayloadIsIncomplete) {
    struct LIE {
        uint32_t offset, value;
    };
    // Payload type, pixel format, width, height at 18, 28, 32 and 36 of a leader; the frames are
    // 64 × 64 Mono8 or so.
    const std::vector<LIE> lies = {{32, 65536}, {36, 2147483647}, {32, 0xFFFFFFF0}, {28, 0x02180014}, {18, 0x0002}};
    m_bed.RewriteLeaders(m_cameras[0], [&lies](uint8_t* leader, uint32_t size) {
        uint64_t block = 0;
        std::memcpy(&block, leader + 8, sizeof(block));
        if (block % 5 != 0 || size < 40) return;
        const LIE& lie = lies[(block / 5) % lies.size()];
        std::memcpy(leader + lie.offset, &lie.value, sizeof(lie.value));
    });
    ASSERT_EQ(WriteCamera(ZvSim::Reg::WIDTH, 64), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(ZvSim::Reg::HEIGHT, 64), GC_ERR_SUCCESS);
    Announce(4, 64 * 64);
    QueueAll();
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    uint64_t lying = 0;
    for (int frame = 0; frame < 30; ++frame) {
        BUFFER_HANDLE buffer = Next(30000);
        ASSERT_NE(buffer, nullptr);
        const uint64_t block = BufferValue(buffer, BUFFER_INFO_FRAMEID);
        EXPECT_EQ(Bool(buffer, BUFFER_INFO_IS_INCOMPLETE), block % 5 == 0) << "block " << block;
        lying += block % 5 == 0;
        EXPECT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
    }
    EXPECT_GE(lying, 5u);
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

// Three cameras on the bus, listed from the start: the emulated bus cannot take a new device while
// one of its cameras is open.
class UsbfsThreeCameras : public UsbfsCameraTest {
protected:
    std::shared_ptr<ZvSim::CU3VSimDevice> _DoPlugCamera(const ZvSim::CAMERA_IDENTITY& identity) override {
        for (size_t n = 2; n <= 3; ++n) {
            ZvSim::CAMERA_IDENTITY spare = identity;
            spare.SerialNumber = Serial(n);
            m_spares.push_back(PlugLargeCamera(spare, n));
        }
        return UsbfsCameraTest::_DoPlugCamera(identity);
    }
};

// Cameras opened one after another share the memory limit evenly, however late each opened: the
// share of every stream follows the cameras open now.
TEST_F(UsbfsThreeCameras, StreamsShareTheLimitByTheCamerasOpenNow) {
    constexpr size_t kBuffers = 6;
    UseFullFrames(kBuffers);
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    ASSERT_EQ(Grab(2).complete, 2u);
    std::vector<OTHER_STREAM> others(2);
    for (size_t i = 0; i < others.size(); ++i) ASSERT_NO_FATAL_FAILURE(OpenAndStream(others[i], i + 2, kBuffers));
    // Requests sent before the third camera opened have come back.
    GrabFromEach(others, kBuffers + 2);

    // 15 MiB for the streams of three cameras: at most 5 requests of 1 MiB each. Every buffer
    // is filled and queued again a few times, so the streams keep their requests out.
    m_bed.ResetMemoryFigures();
    GrabFromEach(others, 3 * kBuffers);
    const std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> cameras{m_cameras[0], others[0].camera,
                                                                      others[1].camera};
    for (size_t i = 0; i < cameras.size(); ++i) EXPECT_LE(m_bed.PeakStreamRequests(cameras[i]), 5u) << i;

    // One closes: the two left take its share.
    Close(others[1]);
    others.pop_back();
    m_bed.ResetMemoryFigures();
    GrabFromEach(others, 3 * kBuffers);
    for (size_t i = 0; i < 2; ++i) EXPECT_GT(m_bed.PeakStreamRequests(cameras[i]), 5u) << i;
    EXPECT_LE(m_bed.PeakBytesInFlight(), kKernelDefaultLimit);
    Close(others[0]);
}

// Takes the frames of one stream on a thread of its own and queues each buffer again at once, as a
// program that keeps up does. The thread ends with the object, whatever ends the test.
class CKeptBusyStream {
public:
    CKeptBusyStream(const PRODUCER_API& api, DS_HANDLE ds, EVENT_HANDLE event)
        : m_api(api), m_thread([this, ds, event] { __Run(ds, event); }) {}
    ~CKeptBusyStream() {
        m_running = false;
        m_thread.join();
    }
    CKeptBusyStream(const CKeptBusyStream&) = delete;
    CKeptBusyStream& operator=(const CKeptBusyStream&) = delete;

    // Waits until `count` more frames came; false when a wait for one ran out.
    bool WaitForFrames(uint64_t count) {
        std::unique_lock<std::mutex> guard(m_lock);
        const uint64_t target = m_frames + count;
        while (m_frames < target) {
            const uint64_t before = m_frames;
            if (!m_arrived.wait_for(guard, std::chrono::seconds(30), [&] { return m_frames != before; })) return false;
        }
        return true;
    }

private:
    void __Run(DS_HANDLE ds, EVENT_HANDLE event) {
        while (m_running) {
            void* data[2] = {};
            size_t size = sizeof(data);
            if (m_api.EventGetData(event, data, &size, 200) != GC_ERR_SUCCESS) continue;
            EXPECT_EQ(m_api.DSQueueBuffer(ds, data[0]), GC_ERR_SUCCESS);
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_frames;
            m_arrived.notify_all();
        }
    }

    const PRODUCER_API& m_api;
    std::atomic<bool> m_running{true};
    std::mutex m_lock;
    std::condition_variable m_arrived;
    uint64_t m_frames = 0;
    std::thread m_thread;
};

// A stream whose frames are taken as fast as they come never runs out of queued requests; it still
// gives up the part of its share that cameras opened later take.
TEST_F(UsbfsThreeCameras, AStreamKeptBusyGivesUpItsShareToCamerasOpenedLater) {
    constexpr size_t kBuffers = 6;
    UseFullFrames(kBuffers);
    // Paced, so that the emulated bus has room for the other cameras' opening.
    ASSERT_EQ(WriteCameraRate(20), GC_ERR_SUCCESS);
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    std::vector<OTHER_STREAM> others(2);
    {
        CKeptBusyStream busy(api, m_ds, m_event);
        ASSERT_TRUE(busy.WaitForFrames(2));
        // Nobody takes the others' frames: their streams stop once their buffers are full.
        for (size_t i = 0; i < others.size(); ++i) ASSERT_NO_FATAL_FAILURE(OpenAndStream(others[i], i + 2, kBuffers));
        ASSERT_TRUE(busy.WaitForFrames(2));
        m_bed.ResetMemoryFigures();
        ASSERT_TRUE(busy.WaitForFrames(3 * kBuffers));
        // 15 MiB for the streams of three cameras: at most 5 requests of 1 MiB each.
        EXPECT_LE(m_bed.PeakStreamRequests(m_cameras[0]), 5u);
    }
    for (OTHER_STREAM& other : others) Close(other);
}

// Programs stream one camera each while the kernel's usbfs memory limit, shared machine-wide, is
// less than they ask for together. A transfer the kernel refuses for memory waits until memory is
// free, and time spent waiting never cuts a frame; a program refused backs off and grows again, so
// no program starves: every frame of every program comes whole, each holding a fair part of the memory.
constexpr const char* kPeerVariable = "ZV_USBFS_PEER";  // set in the other program

// What one program streamed while all of them did: frames whole, cut and lost (block IDs the
// stream skipped, as when it starts over), in what time, and what it held of the shared account
// over that time.
struct PROGRAM_FRAMES {
    uint64_t complete = 0;
    uint64_t incomplete = 0;
    uint64_t lost = 0;
    double seconds = 0;
    double byteSeconds = 0;
    double Rate() const { return seconds > 0 ? double(complete + incomplete) / seconds : 0; }
    double BytesHeld() const { return seconds > 0 ? byteSeconds / seconds : 0; }
};

// This test program started again as another program: it streams frames of the same size, says
// through the ready pipe when it streams, counts its frames between the two bytes the stop pipe
// brings, stops when the pipe closes, and reports them through the ready pipe. Whatever ends the test, the
// other program is stopped and waited for.
class COtherProgram {
public:
    COtherProgram(const FRAME_SIZE& size, const std::string& sharedAccount) {
        int ready[2], stop[2];
        if (pipe(ready) != 0 || pipe(stop) != 0) return;
        // Programs started later must not hold this one's pipes open: its stop would never come.
        fcntl(ready[0], F_SETFD, FD_CLOEXEC);
        fcntl(stop[1], F_SETFD, FD_CLOEXEC);
        std::ostringstream peer;
        peer << kPeerVariable << "=" << ready[1] << "," << stop[0] << "," << size.width << "," << size.height << ","
             << size.buffers;
        std::vector<std::string> settings{peer.str(), sharedAccount};
        std::vector<char*> environment;
        for (char** variable = environ; *variable != nullptr; ++variable) environment.push_back(*variable);
        for (std::string& setting : settings) environment.push_back(&setting[0]);
        environment.push_back(nullptr);
        std::string program = "/proc/self/exe";
        std::string filter = "--gtest_filter=UsbfsOtherProgram.StreamsUntilTheTestEnds";
        char* arguments[] = {&program[0], &filter[0], nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, ready[0]);
        posix_spawn_file_actions_addclose(&actions, stop[1]);
        if (posix_spawn(&m_child, program.c_str(), &actions, nullptr, arguments, environment.data()) != 0)
            m_child = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(ready[1]);
        close(stop[0]);
        m_ready = ready[0];
        m_stop = stop[1];
    }
    ~COtherProgram() { Stop(); }
    COtherProgram(const COtherProgram&) = delete;
    COtherProgram& operator=(const COtherProgram&) = delete;

    // False when it ended before it streamed.
    bool WaitUntilItStreams() {
        char streaming = 0;
        return m_child > 0 && read(m_ready, &streaming, 1) == 1;
    }
    // Its frames count from the first call to the second.
    void Count() {
        if (m_stop >= 0 && write(m_stop, "c", 1) != 1) ADD_FAILURE() << "the other program is gone";
    }
    // Its exit status; the frames it counted in `frames`.
    int Stop(PROGRAM_FRAMES* frames = nullptr) {
        if (m_stop >= 0) close(m_stop);
        m_stop = -1;
        if (m_ready >= 0) {
            PROGRAM_FRAMES reported;
            if (read(m_ready, &reported, sizeof(reported)) == sizeof(reported) && frames != nullptr) *frames = reported;
            close(m_ready);
        }
        m_ready = -1;
        if (m_child > 0) waitpid(m_child, &m_status, 0);
        m_child = -1;
        return m_status;
    }

private:
    pid_t m_child = -1;
    int m_ready = -1;
    int m_stop = -1;
    int m_status = -1;
};

struct PROGRAMS {
    const char* name;
    size_t programs;
    FRAME_SIZE size;
};

// Each program holds at least a third of an even share of the memory all of them hold, and streams
// at least a quarter of an even share of their frames: 1/(4N) of the frame rate of all N
// together. The rates follow the CPU time a busy machine gives each program as much as the memory
// it gets (with no limit at all the slowest has been seen at 0.35 of an even share), so the rate's
// floor only tells a starved program, and the memory's is the closer one.
constexpr double kLeastPartOfAnEvenMemoryShare = 1.0 / 3;
constexpr double kLeastPartOfAnEvenRateShare = 1.0 / 4;

class UsbfsPrograms : public UsbfsCameraTest, public ::testing::WithParamInterface<PROGRAMS> {};

TEST_P(UsbfsPrograms, EveryFrameOfEachComesWholeAndEachGetsItsShare) {
    const PROGRAMS& row = GetParam();
    const FRAME_SIZE& size = row.size;
    UseFullFrames(size.buffers, size.width, size.height);
    std::vector<std::unique_ptr<COtherProgram>> others;
    for (size_t n = 1; n < row.programs; ++n) {
        others.push_back(std::make_unique<COtherProgram>(size, m_bed.SharedAccountSetting()));
        ASSERT_TRUE(others.back()->WaitUntilItStreams()) << "other program " << n << " ended before it streamed";
    }

    m_bed.ResetMemoryFigures();
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    const auto started = std::chrono::steady_clock::now();
    const double heldBefore = m_bed.OwnByteSeconds();
    for (auto& other : others) other->Count();
    const FRAME_TALLY tally = GrabFrames(size.frames);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    const double held = m_bed.OwnByteSeconds() - heldBefore;
    for (auto& other : others) other->Count();
    std::vector<PROGRAM_FRAMES> programs(1);
    programs[0] = PROGRAM_FRAMES{tally.complete, tally.incomplete, StreamInfo64(STREAM_INFO_NUM_UNDERRUN),
                                 took.count(), held};
    for (auto& other : others) {
        programs.emplace_back();
        const int status = other->Stop(&programs.back());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "other program: see its output; status " << status;
    }
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);

    EXPECT_EQ(tally.complete, size.frames) << tally.incomplete << " incomplete";
    ExpectFramesAccountedFor(tally);
    // Together they asked for more than the limit: the kernel refused transfers.
    EXPECT_GT(m_bed.RefusedForMemory(), 0u);
    EXPECT_LE(m_bed.PeakBytesInFlight(), kKernelDefaultLimit);
    double total = 0, totalHeld = 0;
    for (const PROGRAM_FRAMES& program : programs) {
        total += program.Rate();
        totalHeld += program.BytesHeld();
    }
    const double evenShare = 1.0 / double(programs.size());
    for (size_t n = 0; n < programs.size(); ++n) {
        EXPECT_EQ(programs[n].incomplete, 0u) << "program " << n;
        EXPECT_EQ(programs[n].lost, 0u) << "program " << n;
        EXPECT_GT(programs[n].complete, 0u) << "program " << n;
        EXPECT_GE(programs[n].BytesHeld(), kLeastPartOfAnEvenMemoryShare * evenShare * totalHeld) << "program " << n;
        EXPECT_GE(programs[n].Rate(), kLeastPartOfAnEvenRateShare * evenShare * total) << "program " << n;
        std::cout << row.name << ", program " << n << ": " << programs[n].complete << " complete, "
                  << programs[n].incomplete << " incomplete, " << programs[n].lost << " lost, " << programs[n].Rate()
                  << " frames/s, " << programs[n].BytesHeld() / (1 << 20) << " MiB held\n";
    }
    std::cout << row.name << ": " << total << " frames/s, " << totalHeld / (1 << 20)
              << " MiB held together; refused for memory: " << m_bed.RefusedForMemory() << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Shares, UsbfsPrograms,
    ::testing::Values(PROGRAMS{"Two2048x2048", 2, FRAME_SIZE{"", 2048, 2048, 4, 60}},
                      PROGRAMS{"Three2048x2048", 3, FRAME_SIZE{"", 2048, 2048, 4, 60}},
                      PROGRAMS{"Four2048x2048", 4, FRAME_SIZE{"", 2048, 2048, 4, 60}},
                      PROGRAMS{"Two5120x4096", 2, FRAME_SIZE{"", 5120, 4096, 4, 40}},
                      PROGRAMS{"Three5120x4096", 3, FRAME_SIZE{"", 5120, 4096, 4, 40}},
                      PROGRAMS{"Four5120x4096", 4, FRAME_SIZE{"", 5120, 4096, 4, 40}}),
    [](const ::testing::TestParamInfo<PROGRAMS>& info) { return std::string(info.param.name); });

// The other program of UsbfsPrograms; on its own it has nothing to do.
using UsbfsOtherProgram = UsbfsCameraTest;

TEST_F(UsbfsOtherProgram, StreamsUntilTheTestEnds) {
    const char* peer = std::getenv(kPeerVariable);
    if (peer == nullptr) GTEST_SKIP() << "runs as another program of UsbfsPrograms";
    int ready = -1, stop = -1;
    FRAME_SIZE size{"peer", 0, 0, 0, 0};
    ASSERT_EQ(std::sscanf(peer, "%d,%d,%u,%u,%zu", &ready, &stop, &size.width, &size.height, &size.buffers), 5);
    UseFullFrames(size.buffers, size.width, size.height);
    ASSERT_EQ(Start(), GC_ERR_SUCCESS);
    StartCamera();
    ASSERT_EQ(write(ready, "s", 1), 1);
    FRAME_TALLY tally;
    FRAME_TALLY marks[2];
    std::chrono::steady_clock::time_point marked[2];
    double heldAt[2] = {0, 0};
    uint64_t lostAt[2] = {0, 0};
    int signals = 0;
    pollfd signal{stop, POLLIN, 0};
    while (true) {
        if (poll(&signal, 1, 0) != 0) {
            char byte = 0;
            if (read(stop, &byte, 1) != 1) break;
            if (signals < 2) {
                marks[signals] = tally;
                heldAt[signals] = m_bed.OwnByteSeconds();
                lostAt[signals] = StreamInfo64(STREAM_INFO_NUM_UNDERRUN);
                marked[signals++] = std::chrono::steady_clock::now();
            }
        }
        if (!TakeFrame(tally)) break;
    }
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    PROGRAM_FRAMES frames;
    if (signals == 2) {
        const std::chrono::duration<double> took = marked[1] - marked[0];
        frames = PROGRAM_FRAMES{marks[1].complete - marks[0].complete, marks[1].incomplete - marks[0].incomplete,
                                lostAt[1] - lostAt[0], took.count(), heldAt[1] - heldAt[0]};
    }
    EXPECT_EQ(write(ready, &frames, sizeof(frames)), ssize_t(sizeof(frames)));
    close(ready);
    EXPECT_EQ(tally.incomplete, 0u);
    EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_UNDERRUN), 0u);
    EXPECT_GT(tally.complete, 0u);
    ExpectFramesAccountedFor(tally);
    std::cout << "other program: " << frames.complete << " complete, " << frames.incomplete << " incomplete, "
              << frames.lost << " lost, " << frames.Rate() << " frames/s while all streamed\n";
}

// A camera that cannot be opened says why: IFOpenDevice fails with its own code and text, and
// gives up on a camera that does not answer after the commands of one transaction.
struct OPEN_FAILURE {
    const char* name;
    std::function<void(CUsbfsTestbed&, const std::shared_ptr<ZvSim::CU3VSimDevice>&)> fault;
    GC_ERROR code;
    std::vector<std::string> words;
    uint32_t commandsAtMost = 0;
    const char* debugLine = nullptr;  // said while the open runs
};

void PrintTo(const OPEN_FAILURE& row, std::ostream* out) { *out << row.name; }

// Every acknowledge of the camera becomes a PENDING_ACK of its request that asks for 2 s more.
std::vector<std::vector<uint8_t>> OnlyPending(const std::vector<uint8_t>& acknowledge) {
    std::vector<uint8_t> pending(acknowledge.begin(), acknowledge.begin() + 16);
    const uint8_t fields[] = {0, 0, 0x05, 0x08, 4, 0};  // status, PENDING_ACK, SCD length
    std::copy(std::begin(fields), std::end(fields), pending.begin() + 4);
    const uint8_t scd[] = {0, 0, 0xD0, 0x07};  // reserved, 2000 ms
    std::copy(std::begin(scd), std::end(scd), pending.begin() + 12);
    return {pending};
}

// The camera answers its first `answered` acknowledges, then sends what `after` makes of each.
ZvSim::ACK_FILTER AnswersThen(uint32_t answered, ZvSim::ACK_FILTER after) {
    auto count = std::make_shared<std::atomic<uint32_t>>(0);
    return [=](const std::vector<uint8_t>& acknowledge) {
        if (++*count <= answered) return std::vector<std::vector<uint8_t>>{acknowledge};
        return after(acknowledge);
    };
}

std::vector<std::vector<uint8_t>> Silence(const std::vector<uint8_t>&) { return {}; }

// The camera's rows of the open-failure table: answers the first `answered`, then none or only
// pending ones. Of a silent transaction the open sends it again once, of a pending one not at all,
// and sends no later one.
OPEN_FAILURE GoesQuietAfter(const char* name, uint32_t answered, bool pending, uint32_t responseTimeMs = 0) {
    return OPEN_FAILURE{name,
                        [=](CUsbfsTestbed&, const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
                            if (responseTimeMs != 0) {
                                ZvSim::U3V_BOOTSTRAP bootstrap = camera->Bootstrap();
                                bootstrap.MaxDeviceResponseTimeMs = responseTimeMs;
                                camera->SetBootstrap(bootstrap);
                            }
                            camera->SetAcknowledgeFilter(AnswersThen(answered, pending ? OnlyPending : Silence));
                        },
                        GC_ERR_TIMEOUT,
                        {"does not answer its control channel"},
                        answered + (pending ? 1 : 2),
                        "does not answer its control channel"};
}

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

// A camera that answers "pending" and keeps its answer back far longer holds a feature call no
// longer than the overall limit: the call ends in a time-out, without a second attempt.
TEST_F(UsbfsBusTest, ACameraThatKeepsAnsweringPendingEndsTheCallInATimeOut) {
    AddCameras(1);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    ASSERT_EQ(Open(Id(1), &m_dev), GC_ERR_SUCCESS);
    ASSERT_EQ(api.DevGetPort(m_dev, &m_port), GC_ERR_SUCCESS);
    const uint64_t address = ZvSim::CSimCamera::FEATURE_BASE + ZvSim::Reg::WIDTH;
    constexpr auto ANSWER_AFTER = std::chrono::milliseconds(8000);
    m_cameras[0]->DelayAccess(address, ANSWER_AFTER.count(), 0xFFFF);
    const uint32_t commandsBefore = m_cameras[0]->CommandCount();
    uint32_t value = 0;
    size_t size = sizeof(value);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(api.GCReadPort(m_port, address, &value, &size), GC_ERR_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_LT(waited, ANSWER_AFTER);
    EXPECT_EQ(m_cameras[0]->CommandCount() - commandsBefore, 1u);
}

class UsbfsOpenFailure : public UsbfsBusTest, public ::testing::WithParamInterface<OPEN_FAILURE> {};

TEST_P(UsbfsOpenFailure, IFOpenDeviceSaysWhy) {
    const OPEN_FAILURE& row = GetParam();
    AddCameras(1);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    row.fault(m_bed, m_cameras[0]);
    const uint32_t commandsBefore = m_cameras[0]->CommandCount();
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    {
        // The test runs as root, who may open any file; the camera's user may not.
        CUsbfsTestbed::CWithoutFileRights asAUser;
        EXPECT_EQ(Open(Id(1), &m_dev), row.code);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    // The open's own waits come to 1.2 s at most (a silent transaction sent twice, 600 ms each), or
    // 1.5 s for pending answers; a busy host adds seconds of its own. A camera's declared response
    // time, were it used, would make the first wait alone 10 s.
    EXPECT_LT(took, std::chrono::seconds(7));
    std::cout << row.name << ": open failed after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    const std::string output = ::testing::internal::GetCapturedStderr();
    setenv("ZV_DEBUG_OUTPUT", "", 1);
    if (row.debugLine != nullptr) {
        EXPECT_NE(output.find(row.debugLine), std::string::npos) << output;
    }
    const auto error = LastError();
    EXPECT_EQ(error.first, row.code);
    for (const std::string& word : row.words) EXPECT_NE(error.second.find(word), std::string::npos) << error.second;
    EXPECT_EQ(m_dev, nullptr);
    EXPECT_LE(m_cameras[0]->CommandCount() - commandsBefore, row.commandsAtMost);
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
                     {"Failed to createFile, GetLastError return 0x2"}},
        // The open's first transaction, sent again once, is all a camera that does not answer gets.
        OPEN_FAILURE{"NeverAnswers",
                     [](CUsbfsTestbed&, const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
                         camera->SetAcknowledgeFilter([](const std::vector<uint8_t>&) {
                             return std::vector<std::vector<uint8_t>>{};
                         });
                     },
                     GC_ERR_TIMEOUT,
                     {"does not answer"},
                     2,
                     "does not answer its control channel"},
        OPEN_FAILURE{"AnswersOnlyPending",
                     [](CUsbfsTestbed&, const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
                         camera->SetAcknowledgeFilter(OnlyPending);
                     },
                     GC_ERR_TIMEOUT,
                     {"does not answer"},
                     2,
                     "does not answer its control channel"},
        GoesQuietAfter("AnswersOneThenNone", 1, false), GoesQuietAfter("AnswersFourThenNone", 4, false),
        GoesQuietAfter("AnswersTenThenNone", 10, false), GoesQuietAfter("AnswersOneThenOnlyPending", 1, true),
        GoesQuietAfter("AnswersFourThenOnlyPending", 4, true), GoesQuietAfter("AnswersTenThenOnlyPending", 10, true),
        // The camera's own response time does not stretch the open's waits.
        GoesQuietAfter("DeclaresFiveSecondsAnswersEightThenNone", 8, false, 5000),
        GoesQuietAfter("DeclaresThirtySecondsAnswersTwelveThenOnlyPending", 12, true, 30000),
        OPEN_FAILURE{"PendsPastTheOverallLimit",
                     [](CUsbfsTestbed&, const std::shared_ptr<ZvSim::CU3VSimDevice>& camera) {
                         camera->DelayAccess(0x1D8, 6000, 0xFFFF);  // the SBRM address, read first
                     },
                     GC_ERR_TIMEOUT,
                     {"does not answer"},
                     1,
                     "does not answer its control channel"}),
    [](const ::testing::TestParamInfo<OPEN_FAILURE>& info) { return std::string(info.param.name); });

// A camera whose configuration descriptor does not add up, as broken or hostile firmware sends it,
// is left out of the list with one debug line that names it; the list returns, and a camera beside
// it is listed and opens.
using BYTES = std::vector<uint8_t>;

// Where the nth descriptor of this type starts in the camera's own descriptors.
size_t DescriptorAt(const BYTES& descriptors, uint8_t type, int nth) {
    for (size_t at = 18; at + 1 < descriptors.size() && descriptors[at] != 0; at += descriptors[at])
        if (descriptors[at + 1] == type && nth-- == 0) return at;
    throw std::runtime_error("descriptor not found");
}
void SetTotalLength(BYTES& descriptors, size_t total) {
    descriptors[20] = static_cast<uint8_t>(total);
    descriptors[21] = static_cast<uint8_t>(total >> 8);
}

void SetTotalLength(BYTES& descriptors) { SetTotalLength(descriptors, descriptors.size() - 18); }

constexpr uint8_t INTERFACE = 4;
constexpr uint8_t ENDPOINT = 5;
constexpr uint8_t ASSOCIATION = 11;
// The camera's endpoints in the order of its descriptors.
enum ENDPOINT_ROLE { CONTROL_IN, CONTROL_OUT, EVENT, STREAM };

uint8_t& EndpointAddress(BYTES& descriptors, ENDPOINT_ROLE role) {
    return descriptors[DescriptorAt(descriptors, ENDPOINT, role) + 2];
}
uint8_t& EndpointType(BYTES& descriptors, ENDPOINT_ROLE role) {
    return descriptors[DescriptorAt(descriptors, ENDPOINT, role) + 3];
}

// Takes the nth interface out of the configuration, with every descriptor up to the next one.
void RemoveInterface(BYTES& descriptors, int nth) {
    const size_t at = DescriptorAt(descriptors, INTERFACE, nth);
    descriptors.erase(descriptors.begin() + at, descriptors.begin() + DescriptorAt(descriptors, INTERFACE, nth + 1));
    descriptors[18 + 4] -= 1;  // bNumInterfaces
    descriptors[DescriptorAt(descriptors, ASSOCIATION, 0) + 3] -= 1;  // bInterfaceCount
    SetTotalLength(descriptors);
}

struct MALFORMED {
    const char* name;
    std::function<void(BYTES&)> mangle;
};

void PrintTo(const MALFORMED& row, std::ostream* out) { *out << row.name; }

class UsbfsMalformedDescriptors : public UsbfsBusTest, public ::testing::WithParamInterface<MALFORMED> {};

TEST_P(UsbfsMalformedDescriptors, CameraIsLeftOutWithOneLineAndTheListReturns) {
    AddCameras(1);
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = Serial(2);
    auto liar = std::make_shared<ZvSim::CU3VSimDevice>(identity);
    BYTES descriptors = CUsbfsTestbed::Descriptors(*liar);
    GetParam().mangle(descriptors);
    // A port of each case's own when the cases run in one process: the bed gives a camera plugged
    // into a port the address the camera of the case before had there, which the kernel would not.
    static uint8_t port = 2;
    m_bed.Plug(liar, port, descriptors);
    const std::string place = "USB3 Vision camera 2-" + std::to_string(port++) + " ";
    OpenInterface();
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    UpdateDevices();
    const std::string output = ::testing::internal::GetCapturedStderr();
    setenv("ZV_DEBUG_OUTPUT", "", 1);
    EXPECT_EQ(DeviceIDs(), std::vector<std::string>{Id(1)});
    std::istringstream lines(output);
    int naming = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find(place) != std::string::npos) ++naming;
    EXPECT_EQ(naming, 1) << output;
    EXPECT_NE(output.find(", serial " + Serial(2) + ") left out: "), std::string::npos) << output;
    ASSERT_EQ(Open(Id(1), &m_dev), GC_ERR_SUCCESS) << LastError().second;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, UsbfsMalformedDescriptors,
    ::testing::Values(
        // A fuzzed configuration that once crashed every program at its first listing: its stream
        // interface's only endpoint claims more bytes than are left.
        MALFORMED{"FuzzedConfiguration",
                  [](BYTES& descriptors) {
                      const std::string hex =
                          "12010003EF020109565A0100000101020301090274000301008070080B0003EF0500000904000002EF05830014"
                          "2401007A01000000550004010205060703080C0705810200040006300F00000007050102D9047406300F0000"
                          "000904010001EF050100070545CE00040006300F0000000904027201EF0502001E05830200370006300F0000"
                          "00";
                      descriptors.clear();
                      for (size_t i = 0; i < hex.size(); i += 2)
                          descriptors.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
                  }},
        MALFORMED{"EndpointRunsPastTheEnd",
                  [](BYTES& descriptors) {
                      const size_t at = DescriptorAt(descriptors, ENDPOINT, 3);
                      descriptors.resize(at + 4);
                      SetTotalLength(descriptors);
                  }},
        MALFORMED{"DescriptorOfLengthZero",
                  [](BYTES& descriptors) { descriptors[DescriptorAt(descriptors, ENDPOINT, 1)] = 0; }},
        MALFORMED{"DescriptorOfLengthOne",
                  [](BYTES& descriptors) { descriptors[DescriptorAt(descriptors, ENDPOINT, 0)] = 1; }},
        MALFORMED{"EndpointShorterThanOne",
                  [](BYTES& descriptors) { descriptors[DescriptorAt(descriptors, ENDPOINT, 0)] = 4; }},
        MALFORMED{"InterfaceShorterThanOne",
                  [](BYTES& descriptors) { descriptors[DescriptorAt(descriptors, INTERFACE, 2)] = 5; }},
        MALFORMED{"MoreEndpointsDeclaredThanFollow",
                  [](BYTES& descriptors) { descriptors[DescriptorAt(descriptors, INTERFACE, 2) + 4] += 1; }},
        MALFORMED{"ConfigurationCutInAnInterface",
                  [](BYTES& descriptors) { descriptors.resize(DescriptorAt(descriptors, INTERFACE, 2) + 5); }},
        // Endpoints an open cannot use: the roles want a bulk IN and a bulk OUT on the control
        // interface and a bulk IN on the stream interface, each its own endpoint.
        MALFORMED{"StreamEndpointOut", [](BYTES& descriptors) { EndpointAddress(descriptors, STREAM) = 0x03; }},
        MALFORMED{"StreamEndpointInterrupt", [](BYTES& descriptors) { EndpointType(descriptors, STREAM) = 3; }},
        MALFORMED{"StreamEndpointIsochronous", [](BYTES& descriptors) { EndpointType(descriptors, STREAM) = 1; }},
        MALFORMED{"ControlEndpointOfTypeControl",
                  [](BYTES& descriptors) { EndpointType(descriptors, CONTROL_IN) = 0; }},
        MALFORMED{"ControlOutEndpointAtAnInAddress",
                  [](BYTES& descriptors) { EndpointAddress(descriptors, CONTROL_OUT) = 0x8F; }},
        MALFORMED{"StreamEndpointAtTheControlAddress",
                  [](BYTES& descriptors) { EndpointAddress(descriptors, STREAM) = ZvSim::EP_CONTROL_IN; }},
        // The open reads the whole attribute byte and wants the event interface's bulk IN endpoint.
        MALFORMED{"StreamEndpointWithReservedBits0E", [](BYTES& descriptors) { EndpointType(descriptors, STREAM) = 0x0E; }},
        MALFORMED{"StreamEndpointWithReservedBitsFE", [](BYTES& descriptors) { EndpointType(descriptors, STREAM) = 0xFE; }},
        MALFORMED{"StreamEndpointNumberZero", [](BYTES& descriptors) { EndpointAddress(descriptors, STREAM) = 0x80; }},
        MALFORMED{"EventEndpointOut", [](BYTES& descriptors) { EndpointAddress(descriptors, EVENT) = 0x0E; }},
        MALFORMED{"EventEndpointIsochronous", [](BYTES& descriptors) { EndpointType(descriptors, EVENT) = 1; }},
        MALFORMED{"ConfigurationValueZero", [](BYTES& descriptors) { descriptors[18 + 5] = 0; }},
        // Broken before any interface is read: only the device descriptor's class tells a camera.
        MALFORMED{"AssociationOfLengthOne",
                  [](BYTES& descriptors) { descriptors[DescriptorAt(descriptors, ASSOCIATION, 0)] = 1; }},
        MALFORMED{"TotalLengthZero", [](BYTES& descriptors) { SetTotalLength(descriptors, 0); }},
        MALFORMED{"TotalLengthTwo", [](BYTES& descriptors) { SetTotalLength(descriptors, 2); }},
        MALFORMED{"TotalLengthNine", [](BYTES& descriptors) { SetTotalLength(descriptors, 9); }},
        MALFORMED{"TotalLengthTen", [](BYTES& descriptors) { SetTotalLength(descriptors, 10); }},
        MALFORMED{"TotalLengthSeventeen", [](BYTES& descriptors) { SetTotalLength(descriptors, 17); }},
        MALFORMED{"ConfigurationCutBeforeTheFirstInterface",
                  [](BYTES& descriptors) {
                      descriptors.resize(DescriptorAt(descriptors, INTERFACE, 0));
                      SetTotalLength(descriptors);
                  }}),
    [](const ::testing::TestParamInfo<MALFORMED>& info) { return std::string(info.param.name); });

// Layouts USB allows, which a host reads by skipping descriptors it does not know and the bytes of
// a descriptor beyond what it knows: each camera is listed and opens, and its registers answer.
class UsbfsAllowedLayouts : public UsbfsBusTest, public ::testing::WithParamInterface<MALFORMED> {
protected:
    void ExpectListedAndOpens(const std::function<void(BYTES&)>& mangle) {
        ZvSim::CAMERA_IDENTITY identity;
        identity.SerialNumber = Serial(1);
        m_cameras.push_back(std::make_shared<ZvSim::CU3VSimDevice>(identity));
        BYTES descriptors = CUsbfsTestbed::Descriptors(*m_cameras[0]);
        mangle(descriptors);
        SetTotalLength(descriptors);
        m_bed.Plug(m_cameras[0], 1, descriptors);
        OpenInterface();
        ASSERT_EQ(UpdateDevices(), 1);
        ASSERT_EQ(DeviceIDs(), std::vector<std::string>{Id(1)});
        ASSERT_EQ(Open(Id(1), &m_dev), GC_ERR_SUCCESS) << LastError().second;
        ASSERT_EQ(api.DevGetPort(m_dev, &m_port), GC_ERR_SUCCESS);
        uint32_t width = 0;
        size_t size = sizeof(width);
        EXPECT_EQ(api.GCReadPort(m_port, ZvSim::CSimCamera::FEATURE_BASE + ZvSim::Reg::WIDTH, &width, &size),
                  GC_ERR_SUCCESS);
        EXPECT_GT(width, 0u);
    }
};

TEST_P(UsbfsAllowedLayouts, CameraIsListedAndOpens) { ExpectListedAndOpens(GetParam().mangle); }

// The event interface is the one a camera may leave out: it opens without events, and registering
// for them is refused.
TEST_F(UsbfsAllowedLayouts, ACameraWithoutAnEventInterfaceOpensWithoutEvents) {
    ExpectListedAndOpens([](BYTES& descriptors) { RemoveInterface(descriptors, 1); });
    EVENT_HANDLE event = nullptr;
    EXPECT_NE(api.GCRegisterEvent(m_dev, EVENT_REMOTE_DEVICE, &event), GC_ERR_SUCCESS);
}

constexpr uint8_t DEVICE_INFO = 0x24;

INSTANTIATE_TEST_SUITE_P(
    Descriptors, UsbfsAllowedLayouts,
    ::testing::Values(
        MALFORMED{"VendorDescriptorAfterDeviceInfo",
                  [](BYTES& descriptors) {
                      const size_t at = DescriptorAt(descriptors, DEVICE_INFO, 0);
                      const BYTES vendor{5, 0x41, 0x12, 0x34, 0x56};
                      descriptors.insert(descriptors.begin() + at + descriptors[at], vendor.begin(), vendor.end());
                  }},
        MALFORMED{"EndpointOfLengthNine",
                  [](BYTES& descriptors) {
                      const size_t at = DescriptorAt(descriptors, ENDPOINT, CONTROL_IN);
                      descriptors.insert(descriptors.begin() + at + 7, {0, 0});
                      descriptors[at] = 9;
                  }},
        MALFORMED{"StreamInterfaceInAlternateSettingOne",
                  [](BYTES& descriptors) {
                      const size_t at = DescriptorAt(descriptors, INTERFACE, 2);
                      const BYTES idle{9, INTERFACE, descriptors[at + 2], 0, 0, 0xFF, 0, 0, 0};
                      descriptors[at + 3] = 1;
                      descriptors.insert(descriptors.begin() + at, idle.begin(), idle.end());
                  }}),
    [](const ::testing::TestParamInfo<MALFORMED>& info) { return std::string(info.param.name); });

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
    // Camera 1 is listed beside camera 2, by its serial number, with this access status; its open
    // fails with the code and a text holding the words, and changes nothing in the list.
    void ExpectListedButRefused(int32_t status, GC_ERROR code, const std::vector<std::string>& words) {
        ASSERT_EQ(UpdateDevices(), 1);
        EXPECT_EQ(DeviceIDs(), (std::vector<std::string>{Id(1), Id(2)}));
        EXPECT_EQ(SerialNumber(1), Serial(1));
        EXPECT_EQ(AccessStatus(1), status);
        EXPECT_EQ(AccessStatus(2), DEVICE_ACCESS_STATUS_UNKNOWN);
        EXPECT_EQ(IFWord(0x490), uint32_t(status));  // the selected device's DeviceAccessStatus
        EXPECT_EQ(Open(Id(1), &m_dev), code);
        const auto error = LastError();
        EXPECT_EQ(error.first, code);
        for (const std::string& word : words) EXPECT_NE(error.second.find(word), std::string::npos) << error.second;
        EXPECT_EQ(m_dev, nullptr);
        EXPECT_EQ(UpdateDevices(), 0);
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
    ExpectListedButRefused(DEVICE_ACCESS_STATUS_BUSY, GC_ERR_RESOURCE_IN_USE, {"in use by another program"});

    hold.reset();
    ASSERT_EQ(UpdateDevices(), 1);
    EXPECT_EQ(AccessStatus(1), DEVICE_ACCESS_STATUS_UNKNOWN);
    ASSERT_EQ(Open(Id(1), &m_dev), GC_ERR_SUCCESS);
    // Held by this process now: listed as before, and another program's claim is refused.
    EXPECT_EQ(UpdateDevices(), 0);
    EXPECT_EQ(AccessStatus(1), DEVICE_ACCESS_STATUS_UNKNOWN);
    EXPECT_THROW(m_bed.HoldAsAnotherProgram(m_cameras[0]), std::runtime_error);
}

// A camera whose node the user may not open (no udev rule yet) is listed from what sysfs shows
// every user, without access, and its open names the node and the rule; with the rights, the next
// update lists it free and it opens.
TEST_F(UsbfsHeldCamera, ACameraWithoutAccessIsListedFromSysfsAndItsOpenNamesTheUdevRule) {
    AddCameras(2);
    OpenInterface();
    m_bed.DenyAccess(m_cameras[0]);
    {
        CUsbfsTestbed::CWithoutFileRights asAUser;
        ExpectListedButRefused(DEVICE_ACCESS_STATUS_NOACCESS, GC_ERR_ACCESS_DENIED,
                               {"/dev/bus/usb/002/011", "udev rule"});
    }
    ASSERT_EQ(UpdateDevices(), 1);
    EXPECT_EQ(AccessStatus(1), DEVICE_ACCESS_STATUS_UNKNOWN);
    EXPECT_EQ(Open(Id(1), &m_dev), GC_ERR_SUCCESS) << LastError().second;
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
        EXPECT_TRUE(opened == GC_ERR_SUCCESS || opened == GC_ERR_RESOURCE_IN_USE)
            << round << ": " << opened << " " << LastError().second;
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
