// Simulated GigE cameras streamed through the C API inside network namespaces, as customer
// programs take them: one slow moment of the program, a consumer slower than the camera, three
// cameras at once with feature calls beside them. Every frame handed out carries its own leader's
// values and its own bytes (the simulated camera writes the block id into the first four), frames
// come in the camera's order, and a slow moment costs the frames it had no buffer for, not the
// stream after it. A busy machine gives the camera the processor late and unevenly: the tests
// wait for its frames by count, never for a frame rate, and a camera of a counted acquisition lets
// every frame it sent be told apart from those the host lost.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CApiCalls.h"
#include "NetnsSupport.h"
#include "ZvIAPI.h"

namespace {

constexpr uint64_t REG_ACQUISITION_ACTIVE = 0x00100234;
constexpr uint64_t REG_FRAME_RATE_ENABLE = 0x00100258;
constexpr uint64_t REG_FRAME_RATE = 0x00100260;
constexpr uint64_t NOT_REPORTED = ~uint64_t(0);
constexpr int64_t MULTI_FRAME = 2;

// A camera starved of the processor may send nothing for a second or more, also in the middle of a
// frame; the host's part is done once the camera has finished and nothing came for this long.
constexpr uint32_t QUIET_MS = 3000;
// The polling time of the stream's statistics registers.
constexpr auto STATISTICS_HOLD = std::chrono::milliseconds(1000);
// Far beyond what a run takes on the busiest machine.
constexpr auto RUN_BOUND = std::chrono::seconds(60);

struct FORMAT {
    int64_t Width, Height;
    double FramesPerSecond;  // 0: as fast as the link carries them
    uint32_t Frames;         // of one acquisition, ids 1..Frames; 0: continuous
};

// What the program saw of one frame.
struct SEEN {
    int32_t Status;
    uint64_t FrameID, Timestamp;
    int32_t Width, Height;
    uint32_t Counter;  // the first four bytes
};

uint32_t Counter(const uint8_t* image) {
    return uint32_t(image[0]) | uint32_t(image[1]) << 8 | uint32_t(image[2]) << 16 | uint32_t(image[3]) << 24;
}

std::string Describe(const SEEN& frame) {
    return "frame " + std::to_string(frame.FrameID) + " status " + std::to_string(frame.Status) + " counter " +
           std::to_string(frame.Counter);
}

// A frame handed out is one the camera sent: its leader's size and id, its own bytes (an
// incomplete one may miss its first packet, which then reads as zeros).
void ExpectOwnFrame(const SEEN& frame, const FORMAT& format) {
    ASSERT_NE(NOT_REPORTED, frame.FrameID) << Describe(frame);
    EXPECT_EQ(format.Width, frame.Width) << Describe(frame);
    EXPECT_EQ(format.Height, frame.Height) << Describe(frame);
    EXPECT_NE(NOT_REPORTED, frame.Timestamp) << Describe(frame);
    const bool own = frame.Counter == uint32_t(frame.FrameID & 0xFFFF) || (frame.Status != 0 && frame.Counter == 0);
    EXPECT_TRUE(own) << Describe(frame);
}

// Frame ids and timestamps rise from one frame to the next.
void ExpectCameraOrder(const std::vector<SEEN>& frames, const std::string& camera) {
    size_t late = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        const bool inOrder = frames[i].FrameID > frames[i - 1].FrameID && frames[i].Timestamp > frames[i - 1].Timestamp;
        if (!inOrder && late++ < 3)
            ADD_FAILURE() << camera << ": " << Describe(frames[i]) << " after " << Describe(frames[i - 1]);
    }
    EXPECT_EQ(0u, late) << camera << " of " << frames.size();
}

// Frames of a counted acquisition that never came.
int64_t Missing(const std::vector<SEEN>& frames, const FORMAT& format) {
    return int64_t(format.Frames) - int64_t(frames.size());
}

bool IsLastFrame(const SEEN& frame, const FORMAT& format) { return format.Frames && frame.FrameID == format.Frames; }

// The camera has taken the last frame of its acquisition (it may still be sending it).
bool CameraFinished(ZV_DEV_HANDLE device) {
    uint32_t active = 1;
    size_t size = sizeof(active);
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVReadRemoteDevicePort(device, REG_ACQUISITION_ACTIVE, &active, &size));
    return active == 0;
}

class CApiGigEStream : public ::testing::Test {
protected:
    void SetUp() override {
        ZV_REQUIRE_NETNS();
        m_folder = UseProducersWithOwnFiles(ZV_PRODUCER_DIR, "/tmp/capi_gige_stream_XXXXXX");
        ASSERT_FALSE(m_folder.empty());
    }
    void TearDown() override {
        m_program.reset();
        m_pair.reset();
        setenv("ZV_GIGE_ADAPTERS", "", 1);
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }

    // `count` cameras of one simulator from 192.168.77.2 on; the body runs in the host namespace
    // with the library open and the cameras listed.
    void WithCameras(size_t count, const std::function<void()>& body) {
        // A simulator of an earlier call runs in the namespaces it was started in.
        m_program.reset();
        m_pair.reset(new ZvTest::CNetnsPair);
        m_program.reset(new GvcpTest::CSimProgram(*m_pair, {"-a", "192.168.77.2/24", "-n", std::to_string(count)}));
        setenv("ZV_GIGE_ADAPTERS", m_pair->HostInterface().c_str(), 1);
        m_pair->RunIn(m_pair->HostNamespace(), [&] {
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
            uint32_t listed = 0;
            for (int update = 0; update < 5 && listed < count; ++update)
                EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUpdateDeviceList(&listed, 1000));
            ASSERT_EQ(count, listed);
            body();
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
        });
    }

    static ZV_DEV_HANDLE OpenCamera(size_t index, const FORMAT& format) {
        const std::string address = "192.168.77." + std::to_string(2 + index);
        ZV_DEV_HANDLE device = nullptr;
        EXPECT_EQ(ZV_STATUS_SUCCESS, Open(address.c_str(), ZV_OPEN_IP, &device)) << address;
        if (!device) return nullptr;
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_Width, format.Width));
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_Height, format.Height));
        // A camera held up in the middle of a frame still sends all of it: only a real loss makes
        // a frame incomplete.
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_BlockTimeout, QUIET_MS));
        if (format.Frames) {
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetEnum(device, ZV_FEATURE_AcquisitionMode, MULTI_FRAME));
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_AcquisitionFrameCount, format.Frames));
        }
        if (format.FramesPerSecond == 0) return device;
        const uint32_t enable = 1;
        size_t size = sizeof(enable);
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVWriteRemoteDevicePort(device, REG_FRAME_RATE_ENABLE, &enable, &size));
        size = sizeof(format.FramesPerSecond);
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVWriteRemoteDevicePort(device, REG_FRAME_RATE, &format.FramesPerSecond, &size));
        return device;
    }

    static int64_t Statistic(ZV_DEV_HANDLE device, ZV_FEATURE_ID feature) {
        int64_t value = -1;
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(device, feature, &value));
        return value;
    }

    std::string m_folder;
    std::unique_ptr<ZvTest::CNetnsPair> m_pair;
    std::unique_ptr<GvcpTest::CSimProgram> m_program;
};

// A busy machine keeps a program off the processor now and then, longer than its buffers last
// (10 frames of 1 MiB at 60 frames/s).
constexpr uint32_t HICCUP_MS = 200;

// Frames taken by a capture callback, which may stall once, or now and then.
struct CALLBACK_RUN {
    std::mutex Lock;
    std::vector<SEEN> Frames;
    size_t StallAt = SIZE_MAX;  // the frame whose callback takes StallMs
    uint32_t StallMs = 0;
    size_t FramesAtStallEnd = 0;
    size_t HiccupEvery = 0;     // every so many frames, a callback takes HICCUP_MS

    static void OnFrame(ZV_FRAME_CALLBACK_PARAM* frame) {
        CALLBACK_RUN& run = *static_cast<CALLBACK_RUN*>(frame->pUserData);
        size_t seen;
        {
            std::lock_guard<std::mutex> guard(run.Lock);
            run.Frames.push_back(SEEN{frame->status, frame->frameID, frame->timestamp, frame->width, frame->height,
                                      Counter(frame->pImageBuffer)});
            seen = run.Frames.size();
        }
        if (run.HiccupEvery && seen % run.HiccupEvery == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(HICCUP_MS));
        if (seen == run.StallAt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(run.StallMs));
            std::lock_guard<std::mutex> guard(run.Lock);
            run.FramesAtStallEnd = run.Frames.size();
        }
    }

    // Until the camera's last frame came, or the camera finished and nothing came for QUIET_MS.
    void WaitForTheLast(ZV_DEV_HANDLE device, const FORMAT& format) {
        const auto bound = std::chrono::steady_clock::now() + RUN_BOUND;
        size_t seen = 0;
        auto lastChange = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < bound) {
            {
                std::lock_guard<std::mutex> guard(Lock);
                if (!Frames.empty() && IsLastFrame(Frames.back(), format)) return;
                if (Frames.size() != seen) {
                    seen = Frames.size();
                    lastChange = std::chrono::steady_clock::now();
                }
            }
            if (std::chrono::steady_clock::now() - lastChange > std::chrono::milliseconds(QUIET_MS) &&
                CameraFinished(device))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the camera's frames did not end within the bound";
    }
};

// Frames fetched with ZVGetImage, with a pause before the first, a time spent on each and, every
// so many frames, a hiccup: `wanted` of them, or those of the camera's acquisition (until its last
// came, or it finished and nothing came for QUIET_MS).
void Poll(ZV_DEV_HANDLE device, const FORMAT& format, uint32_t firstAfterMs, uint32_t perFrameMs, size_t wanted,
          std::vector<SEEN>& frames, size_t hiccupEvery = 0) {
    std::vector<uint8_t> image(size_t(format.Width * format.Height));
    std::this_thread::sleep_for(std::chrono::milliseconds(firstAfterMs));
    const auto bound = std::chrono::steady_clock::now() + RUN_BOUND;
    while (frames.size() < wanted && (frames.empty() || !IsLastFrame(frames.back(), format))) {
        std::memset(image.data(), 0xEE, 4);
        ZV_FRAME_DATA frame{};
        frame.pImageBuffer = image.data();
        const ZV_STATUS status = ZVGetImage(device, &frame, QUIET_MS);
        if (status == ZV_STATUS_TIMEOUT && format.Frames && CameraFinished(device)) return;
        if (status == ZV_STATUS_TIMEOUT && std::chrono::steady_clock::now() < bound) continue;
        EXPECT_EQ(ZV_STATUS_SUCCESS, status);
        if (status != ZV_STATUS_SUCCESS) return;
        frames.push_back(SEEN{frame.status, frame.frameID, frame.timestamp, frame.width, frame.height, Counter(image.data())});
        const bool hiccup = hiccupEvery && frames.size() % hiccupEvery == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(perFrameMs + (hiccup ? HICCUP_MS : 0)));
    }
}

struct STALL_CASE {
    const char* Name;
    FORMAT Format;
    bool Polling;
};

class SlowMoment : public CApiGigEStream, public ::testing::WithParamInterface<STALL_CASE> {};

// One 300 ms stall with nothing lost on the wire: the frames that found no buffer are lost and
// counted so; after it at most one frame is incomplete, and the stream is whole again.
TEST_P(SlowMoment, CostsTheFramesWithoutABufferAndNotTheStreamAfter) {
    const STALL_CASE& c = GetParam();
    WithCameras(1, [&] {
        ZV_DEV_HANDLE device = OpenCamera(0, c.Format);
        ASSERT_NE(nullptr, device);
        std::vector<SEEN> frames;
        size_t stallEnd = 0;
        if (c.Polling) {
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
            Poll(device, c.Format, 300, 0, SIZE_MAX, frames);
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStop));
        } else {
            CALLBACK_RUN run;
            run.StallAt = size_t(c.Format.FramesPerSecond / 2);
            run.StallMs = 300;
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(device, &run, &CALLBACK_RUN::OnFrame));
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
            run.WaitForTheLast(device, c.Format);
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStop));
            std::lock_guard<std::mutex> guard(run.Lock);
            frames = run.Frames;
            stallEnd = run.FramesAtStallEnd;
            ASSERT_GT(stallEnd, 0u) << "the stall never came";
        }
        ASSERT_GT(frames.size(), size_t(c.Format.FramesPerSecond));
        size_t incomplete = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            ExpectOwnFrame(frames[i], c.Format);
            if (frames[i].Status == 0) continue;
            EXPECT_GE(i, stallEnd) << "before the stall: " << Describe(frames[i]);
            ++incomplete;
        }
        EXPECT_LE(incomplete, 1u) << "of " << frames.size();
        ExpectCameraOrder(frames, "camera");
        EXPECT_EQ(Missing(frames, c.Format), Statistic(device, ZV_FEATURE_StreamLostFrameCount));
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
    });
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SlowMoment,
    ::testing::Values(STALL_CASE{"Callback640x480At100", {640, 480, 100, 300}, false},
                      STALL_CASE{"Callback1024x1024At60", {1024, 1024, 60, 180}, false},
                      STALL_CASE{"Polling640x480At100", {640, 480, 100, 300}, true},
                      STALL_CASE{"Polling1024x1024At60", {1024, 1024, 60, 180}, true}),
    [](const ::testing::TestParamInfo<STALL_CASE>& info) { return std::string(info.param.Name); });

class SlowConsumer : public CApiGigEStream, public ::testing::WithParamInterface<uint32_t> {};

// A consumer that takes longer per frame than the camera (at the link's pace, about 400 frames a
// second) misses frames, never gets one frame's bytes as another's.
TEST_P(SlowConsumer, GetsOnlyFramesWithTheirOwnBytes) {
    const FORMAT format{640, 480, 0, 0};
    WithCameras(1, [&] {
        ZV_DEV_HANDLE device = OpenCamera(0, format);
        ASSERT_NE(nullptr, device);
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
        std::vector<SEEN> frames;
        Poll(device, format, 0, GetParam(), 60, frames);
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStop));
        ASSERT_GT(frames.size(), 40u);
        for (const SEEN& frame : frames) ExpectOwnFrame(frame, format);
        ExpectCameraOrder(frames, "camera");
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
    });
}

INSTANTIATE_TEST_SUITE_P(Delays, SlowConsumer, ::testing::Values(2u, 5u, 10u, 20u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::to_string(info.param) + "msPerFrame";
                         });

// The host adapter's MTU is 1500: a packet size of 9000 is taken, and the successful write leaves
// the producer's hint as the thread's last error, until the next write.
TEST_F(CApiGigEStream, APacketSizeAboveTheHostAdaptersMtuIsToldAfterTheWrite) {
    WithCameras(1, [&] {
        ZV_DEV_HANDLE device = OpenCamera(0, FORMAT{64, 48, 0, 0});
        ASSERT_NE(nullptr, device);
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_GevSCPSPacketSize, 9000));
        int32_t code = 0;
        const std::string told = LastErrorText(&code);
        EXPECT_EQ(-1019, code);
        EXPECT_NE(std::string::npos, told.find("The packet size 9000 is larger than the MTU 1500 of the host adapter"))
            << told;
        // A read keeps the hint; the next write that fits starts afresh and leaves none.
        int64_t width = 0;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(device, ZV_FEATURE_Width, &width));
        EXPECT_EQ(told, LastErrorText(&code));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_GevSCPSPacketSize, 1500));
        EXPECT_EQ("{0}{No error occurred}", LastErrorText(&code));
        EXPECT_EQ(0, code);
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
    });
}

// Three cameras at once, two by callback and one polled, while other threads read features of
// each and every consumer is held up now and then, as on a busy machine: every stream keeps its
// camera's order and counts each frame it lost.
TEST_F(CApiGigEStream, ThreeCamerasEachDeliverInTheirOrder) {
    const FORMAT format{1024, 1024, 60, 240};
    WithCameras(3, [&] {
        ZV_DEV_HANDLE devices[3] = {};
        for (size_t i = 0; i < 3; ++i) {
            devices[i] = OpenCamera(i, format);
            ASSERT_NE(nullptr, devices[i]);
        }
        CALLBACK_RUN runs[2];
        runs[0].HiccupEvery = 37;
        runs[1].HiccupEvery = 53;
        for (size_t i = 0; i < 2; ++i)
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(devices[i], &runs[i], &CALLBACK_RUN::OnFrame));
        std::atomic<bool> done{false};
        std::vector<std::thread> readers;
        for (ZV_DEV_HANDLE device : devices)
            readers.emplace_back([&done, device] {
                while (!done) {
                    int64_t value = 0;
                    double exposure = 0;
                    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(device, ZV_FEATURE_Width, &value));
                    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetFloat(device, ZV_FEATURE_ExposureTime, &exposure));
                    ZVGetInt(device, ZV_FEATURE_StreamDeliveredFrameCount, &value);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
        for (ZV_DEV_HANDLE device : devices) ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
        std::vector<SEEN> polled;
        Poll(devices[2], format, 0, 0, SIZE_MAX, polled, 29);
        for (size_t i = 0; i < 2; ++i) runs[i].WaitForTheLast(devices[i], format);
        done = true;
        for (std::thread& reader : readers) reader.join();
        for (ZV_DEV_HANDLE device : devices) EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStop));
        // The readers asked for the statistics a moment ago; a stream answers what it read then for
        // its polling time before it asks the driver again.
        std::this_thread::sleep_for(STATISTICS_HOLD);
        const auto expectWhole = [&](const std::vector<SEEN>& frames, ZV_DEV_HANDLE device, const std::string& camera) {
            EXPECT_GT(frames.size(), 100u) << camera;
            for (const SEEN& frame : frames) ExpectOwnFrame(frame, format);
            ExpectCameraOrder(frames, camera);
            EXPECT_EQ(Missing(frames, format), Statistic(device, ZV_FEATURE_StreamLostFrameCount)) << camera;
        };
        for (size_t i = 0; i < 2; ++i) {
            std::lock_guard<std::mutex> guard(runs[i].Lock);
            expectWhole(runs[i].Frames, devices[i], "callback camera " + std::to_string(i));
        }
        expectWhole(polled, devices[2], "polled camera");
        for (ZV_DEV_HANDLE device : devices) EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
    });
}

// How the camera is lost: its process frozen (as a camera switched off or cut off by a pulled
// cable), or its control taken while it streams on and, but for the silent one, answers.
enum class CAMERA_LOSS { Frozen, ControlSilent, ControlCleared, ExclusiveTaken };

// How a program takes its frames while the camera is lost.
struct LOSS_CASE {
    const char* Name;
    bool Callback;
    bool Stop;  // false: the frame wait must end by itself, within a second of the offline callback
    CAMERA_LOSS Loss;
};

// After the offline callback the stop reports the camera's error, yet the host side has stopped,
// so the capture callback can be changed again and a frame wait without a time-out ends. Without
// a stop that wait ends too, with the offline status, also while the camera streams on.
TEST_F(CApiGigEStream, ALostCamerasStopFreesItsCaptureCallbackAndEndsItsFrameWaits) {
    setenv("TOV_HEARTBEAT_TIMEOUT", "900", 1);
    const LOSS_CASE cases[] = {
        {"capture callback", true, true, CAMERA_LOSS::Frozen},
        {"frame wait", false, true, CAMERA_LOSS::Frozen},
        {"frame wait without a stop", false, false, CAMERA_LOSS::Frozen},
        {"frame wait without a stop, control channel silent, stream free-running", false, false,
         CAMERA_LOSS::ControlSilent},
        {"frame wait without a stop, camera clears CCP, still answering", false, false, CAMERA_LOSS::ControlCleared},
        {"frame wait without a stop, another host takes exclusive control", false, false,
         CAMERA_LOSS::ExclusiveTaken},
    };
    for (const LOSS_CASE& c : cases) {
        SCOPED_TRACE(c.Name);
        WithCameras(1, [&] {
            const FORMAT format{64, 48, 30, 0};
            ZV_DEV_HANDLE device = OpenCamera(0, format);
            ASSERT_NE(nullptr, device);
            std::atomic<int> losses{0};
            std::atomic<int64_t> lostAtMs{0};
            static const auto since = [] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            };
            struct LOSS_SEEN {
                std::atomic<int>* Losses;
                std::atomic<int64_t>* AtMs;
            } seen{&losses, &lostAtMs};
            ZV_EVENT_CALLBACK_HANDLE registration = nullptr;
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterDeviceOfflineCallback(
                                             device, &seen,
                                             [](void* user) {
                                                 auto* loss = static_cast<LOSS_SEEN*>(user);
                                                 *loss->AtMs = since();
                                                 ++*loss->Losses;
                                             },
                                             &registration));
            CALLBACK_RUN run;
            if (c.Callback) ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(device, &run, &CALLBACK_RUN::OnFrame));
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
            // Frames until one fails, each wait without a time-out; the moment it failed.
            std::atomic<int64_t> endedAtMs{0};
            std::future<ZV_STATUS> waits;
            if (!c.Callback)
                waits = std::async(std::launch::async, [device, &format, &endedAtMs] {
                    std::vector<uint8_t> image(size_t(format.Width * format.Height));
                    ZV_STATUS status = ZV_STATUS_SUCCESS;
                    while (status == ZV_STATUS_SUCCESS) {
                        ZV_FRAME_DATA frame{};
                        frame.pImageBuffer = image.data();
                        status = ZVGetImage(device, &frame, ZV_INFINITE_TIMEOUT);
                    }
                    endedAtMs = since();
                    return status;
                });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto lost = std::chrono::steady_clock::now();
            switch (c.Loss) {
                case CAMERA_LOSS::Frozen: ASSERT_EQ(0, kill(m_program->Pid(), SIGSTOP)); break;
                case CAMERA_LOSS::ControlSilent: ASSERT_EQ("ok", m_program->Command("0 silent on")); break;
                case CAMERA_LOSS::ControlCleared: ASSERT_EQ("ok", m_program->Command("0 reset-ccp")); break;
                case CAMERA_LOSS::ExclusiveTaken:
                    ASSERT_EQ("ok", m_program->Command("0 give-control 192.168.77.9 3956 1"));
                    break;
            }
            for (int i = 0; i < 1500 && losses == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(1, losses.load());
            // The README's bound for a heartbeat time-out of 900 ms: 3 to 3.3 s for a silent camera.
            std::cout << c.Name << ": declared offline "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - lost).count()
                      << " ms after the loss\n";

            if (!c.Stop) {
                // A wait still running is ended by the stop below.
                const bool ended = waits.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
                EXPECT_TRUE(ended) << "the frame wait outlived the offline callback by a second";
                if (ended) {
                    EXPECT_EQ(ZV_STATUS_OFFLINE, waits.get());
                    std::cout << c.Name << ": the frame wait ended " << endedAtMs - lostAtMs
                              << " ms after the offline callback\n";
                }
            }
            EXPECT_EQ(ZV_STATUS_OFFLINE, ZVSendCommand(device, ZV_FEATURE_AcquisitionStop));
            if (c.Callback) {
                EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUnregisterCaptureCallback(device));
                EXPECT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(device, &run, &CALLBACK_RUN::OnFrame));
            } else if (c.Stop) {
                EXPECT_EQ(std::future_status::ready, waits.wait_for(std::chrono::seconds(2)));
            }
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
            if (waits.valid()) EXPECT_NE(ZV_STATUS_SUCCESS, waits.get());
            kill(m_program->Pid(), SIGCONT);
        });
    }
    unsetenv("TOV_HEARTBEAT_TIMEOUT");
}

}  // namespace
