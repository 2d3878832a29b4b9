// A control thread restarting the acquisition, with a new frame size between stop and start,
// beside a thread that flushes the queue or polls frames: on every class. A flush or a poll beside
// a start or stop waits for it or answers as the header says; every start succeeds; no buffer is
// freed or re-announced while the producer or a poller still holds it (the sanitizer stages see
// that). A GigE camera that loses packets streams on beside two pollers and a flushing thread:
// no buffer a poller copies is written by the receiver meanwhile, also while it asks for resends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedCameras.h"

namespace {

using ZvTest::CSimulatedCameras;
using ZvTest::SIM_CAMERA;

constexpr int64_t kHeight = 240;
constexpr int64_t kWidths[] = {320, 640};
constexpr auto kRunFor = std::chrono::milliseconds(1500);
constexpr ZV_STATUS kAbort = -1012;
constexpr int kLossyPollers = 2;

// Statuses of one kind of call, with how often each came.
typedef std::map<ZV_STATUS, int> STATUS_COUNTS;

std::string Describe(const STATUS_COUNTS& counts) {
    std::string text;
    for (const auto& count : counts) text += " " + std::to_string(count.first) + " x" + std::to_string(count.second);
    return text;
}

void ExpectOnly(const STATUS_COUNTS& counts, const std::set<ZV_STATUS>& allowed, const char* call) {
    for (const auto& count : counts)
        EXPECT_TRUE(allowed.count(count.first)) << call << ":" << Describe(counts);
}

enum BESIDE_MODE {
    kWidthAndFlush,    // thread B sets the width and flushes
    kPoll,             // thread B polls; A changes the width between stop and start
    kFlushInCallback,  // the capture callback flushes; thread B sets the width
    kLossyPollsAndFlush,  // A streams on; two threads poll, one flushes every 0-1 ms; packets lost
    kLossyCallbackAndFlush,  // the same with the capture callback in place of the pollers
};

struct BESIDE {
    const char* Name;
    BESIDE_MODE Mode;
};

void PrintTo(const BESIDE& beside, std::ostream* out) { *out << beside.Name; }

// The capture callback's flushes, counted on the library's frame thread.
struct FLUSHING_CALLBACK {
    ZV_DEV_HANDLE Device;
    STATUS_COUNTS Flushes;
    std::atomic<int> Calls{0};  // read by the test's thread while the frame thread counts
};

// Slower than the camera, so that frames wait behind it and a stop meets it running.
// Reads the whole frame before and after a pause, as a program that processes it does.
void CopyInCallback(ZV_FRAME_CALLBACK_PARAM* frame) {
    std::vector<uint8_t>* copy = static_cast<std::vector<uint8_t>*>(frame->pUserData);
    if (!frame->pImageBuffer || frame->imageSize <= 0 || size_t(frame->imageSize) > copy->size()) return;
    for (int pass = 0; pass < 2; ++pass) {
        std::memcpy(copy->data(), frame->pImageBuffer, size_t(frame->imageSize));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void FlushFromCallback(ZV_FRAME_CALLBACK_PARAM* frame) {
    FLUSHING_CALLBACK* flushing = static_cast<FLUSHING_CALLBACK*>(frame->pUserData);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ++flushing->Flushes[ZVFlushQueue(flushing->Device)];
    ++flushing->Calls;
}

class CApiRestart : public ::testing::TestWithParam<std::tuple<ZV_DEVICE_CLASS, BESIDE>> {
protected:
    ZV_DEVICE_CLASS Class() const { return std::get<0>(GetParam()); }
    BESIDE_MODE Mode() const { return std::get<1>(GetParam()).Mode; }
};

// Thread A: start, 20 ms, stop, 5 ms. Thread B: the width and a flush 1 ms apart, or ZVGetImage
// with 30 ms. A stop that waits for a callback which flushes must not hold that flush up. With
// packet loss A starts once, and pollers with 100 ms share the camera with a flushing thread.
TEST_P(CApiRestart, StartsAndStopsBesideAnotherThread) {
    CSimulatedCameras cameras({Class()});
    if (!cameras.Has(Class())) GTEST_SKIP() << "no network namespace for the GigE camera";
    const SIM_CAMERA& camera = cameras.Cameras().front();
    const bool lossy = Mode() == kLossyPollsAndFlush || Mode() == kLossyCallbackAndFlush;
    if (lossy) {
        ASSERT_EQ("ok", cameras.GigECommand("0 stream-loss 0.05"));
    }
    cameras.Run([&] {
        ASSERT_TRUE(cameras.InitAndList());
        ZV_DEV_HANDLE device = CSimulatedCameras::Open(camera, lossy ? CSimulatedCameras::kSensorWidth : kWidths[0],
                                                       lossy ? CSimulatedCameras::kSensorHeight : kHeight);
        ASSERT_NE(nullptr, device);
        FLUSHING_CALLBACK flushing{device, {}};
        if (Mode() == kFlushInCallback) {
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(device, &flushing, FlushFromCallback));
        }
        std::vector<uint8_t> copied(CSimulatedCameras::kSensorWidth * CSimulatedCameras::kSensorHeight * 2);
        if (Mode() == kLossyCallbackAndFlush) {
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(device, &copied, CopyInCallback));
        }
        STATUS_COUNTS starts, stops, widths, flushes, polls[kLossyPollers];
        std::atomic<bool> done{false};
        std::atomic<int> polledFrames{0};
        std::atomic<bool> flushesEnded{false};
        // A loaded host can take longer than the run, or than each short start, for a first frame
        // (a flush every millisecond hands each one back): the run then lasts until the first
        // poller, or the capture callback, has one.
        const auto awaitFirst = [](const std::atomic<int>& frames) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (frames == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        const auto poll = [&](STATUS_COUNTS& statuses, uint32_t timeoutMs) {
            std::vector<uint8_t> image(CSimulatedCameras::kSensorWidth * CSimulatedCameras::kSensorHeight * 2);
            ZV_FRAME_DATA frame{};
            frame.pImageBuffer = image.data();
            while (!done) {
                const ZV_STATUS status = ZVGetImage(device, &frame, timeoutMs);
                ++statuses[status];
                if (status == ZV_STATUS_SUCCESS && &statuses == &polls[0]) ++polledFrames;
            }
        };
        std::vector<std::thread> beside;
        if (Mode() == kPoll) beside.emplace_back(poll, std::ref(polls[0]), 30);
        if (lossy) {
            for (STATUS_COUNTS& statuses : polls)
                if (Mode() == kLossyPollsAndFlush) beside.emplace_back(poll, std::ref(statuses), 100);
            beside.emplace_back([&] {
                for (size_t n = 0; !done && !flushesEnded; ++n) {
                    ++flushes[ZVFlushQueue(device)];
                    std::this_thread::sleep_for(std::chrono::microseconds(n % 2 ? 1000 : 0));
                }
            });
        }
        if (Mode() == kWidthAndFlush || Mode() == kFlushInCallback) {
            beside.emplace_back([&] {
                for (size_t n = 0; !done; ++n) {
                    ++widths[ZVSetInt(device, ZV_FEATURE_Width, kWidths[n % 2])];
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    if (Mode() == kWidthAndFlush) ++flushes[ZVFlushQueue(device)];
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        }
        const auto end = std::chrono::steady_clock::now() + kRunFor;
        if (lossy) {
            ++starts[ZVSendCommand(device, ZV_FEATURE_AcquisitionStart)];
            std::this_thread::sleep_until(end);
            if (Mode() == kLossyPollsAndFlush) {
                flushesEnded = true;
                awaitFirst(polledFrames);
            }
            ++stops[ZVSendCommand(device, ZV_FEATURE_AcquisitionStop)];
        }
        for (size_t n = 0; !lossy && std::chrono::steady_clock::now() < end; ++n) {
            ++starts[ZVSendCommand(device, ZV_FEATURE_AcquisitionStart)];
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ++stops[ZVSendCommand(device, ZV_FEATURE_AcquisitionStop)];
            if (Mode() == kPoll) ++widths[ZVSetInt(device, ZV_FEATURE_Width, kWidths[n % 2])];
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (Mode() == kPoll || Mode() == kFlushInCallback) {
            // Each short start may end before a first frame: the last one lasts until the poller or
            // the callback has one.
            ++starts[ZVSendCommand(device, ZV_FEATURE_AcquisitionStart)];
            awaitFirst(Mode() == kPoll ? polledFrames : flushing.Calls);
            ++stops[ZVSendCommand(device, ZV_FEATURE_AcquisitionStop)];
        }
        done = true;
        for (std::thread& thread : beside) thread.join();
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));

        ExpectOnly(starts, {ZV_STATUS_SUCCESS}, "AcquisitionStart");
        ExpectOnly(stops, {ZV_STATUS_SUCCESS}, "AcquisitionStop");
        // While acquiring the size is locked.
        ExpectOnly(widths, {ZV_STATUS_SUCCESS, ZV_STATUS_INVALID_ACCESS}, "Width");
        ExpectOnly(flushes, {ZV_STATUS_SUCCESS}, "ZVFlushQueue");
        ExpectOnly(flushing.Flushes, {ZV_STATUS_SUCCESS}, "ZVFlushQueue in the capture callback");
        // Stopped, the poll finds no registered event (-1006 from the library's stream).
        for (const STATUS_COUNTS& statuses : polls)
            ExpectOnly(statuses, {ZV_STATUS_SUCCESS, ZV_STATUS_ERROR, ZV_STATUS_TIMEOUT, kAbort, -1006}, "ZVGetImage");
        if (Mode() == kPoll || Mode() == kLossyPollsAndFlush) {
            EXPECT_LT(0, polls[0][ZV_STATUS_SUCCESS]) << Describe(polls[0]);
        }
        if (Mode() == kFlushInCallback) {
            EXPECT_LT(0, flushing.Flushes[ZV_STATUS_SUCCESS]) << Describe(flushing.Flushes);
        }
    });
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
}

class CApiStartStopRace : public ::testing::TestWithParam<ZV_DEVICE_CLASS> {};

// Two threads start and stop one camera at once, then the device is closed as it stands: the
// camera ends up as one of the two orders would leave it, and the close leaves it stopped and
// unlocked for the next session.
TEST_P(CApiStartStopRace, TwoThreadsStartingAndStoppingLeaveTheCameraFreeAfterTheClose) {
    CSimulatedCameras cameras({GetParam()});
    if (!cameras.Has(GetParam())) GTEST_SKIP() << "no network namespace for the GigE camera";
    const SIM_CAMERA& camera = cameras.Cameras().front();
    cameras.Run([&] {
        ASSERT_TRUE(cameras.InitAndList());
        for (int round = 0; round < 10; ++round) {
            ZV_DEV_HANDLE device = CSimulatedCameras::Open(camera, kWidths[round % 2], kHeight);
            ASSERT_NE(nullptr, device);
            STATUS_COUNTS statuses[2];
            std::vector<std::thread> threads;
            for (int thread = 0; thread < 2; ++thread)
                threads.emplace_back([&, thread] {
                    for (int n = 0; n < 6; ++n) {
                        const ZV_FEATURE_ID command = (n + thread) % 2 ? ZV_FEATURE_AcquisitionStop
                                                                       : ZV_FEATURE_AcquisitionStart;
                        ++statuses[thread][ZVSendCommand(device, command)];
                    }
                });
            for (std::thread& thread : threads) thread.join();
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
            for (const STATUS_COUNTS& counts : statuses) ExpectOnly(counts, {ZV_STATUS_SUCCESS}, "start or stop");
        }
    });
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
}

INSTANTIATE_TEST_SUITE_P(EveryClass, CApiStartStopRace,
                         ::testing::Values(ZV_DEVICE_CLASS_U3V, ZV_DEVICE_CLASS_USB2, ZV_DEVICE_CLASS_GEV),
                         [](const ::testing::TestParamInfo<ZV_DEVICE_CLASS>& info) {
                             return std::string(ZvTest::ClassName(info.param));
                         });

const BESIDE kBeside[] = {
    {"WidthAndFlush", kWidthAndFlush},
    {"Poll", kPoll},
    {"FlushInCallback", kFlushInCallback},
};

INSTANTIATE_TEST_SUITE_P(
    EveryClass, CApiRestart,
    ::testing::Combine(::testing::Values(ZV_DEVICE_CLASS_U3V, ZV_DEVICE_CLASS_USB2, ZV_DEVICE_CLASS_GEV),
                       ::testing::ValuesIn(kBeside)),
    [](const ::testing::TestParamInfo<CApiRestart::ParamType>& info) {
        return std::string(ZvTest::ClassName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).Name;
    });

const BESIDE kLossyBeside[] = {{"LossyPollsAndFlush", kLossyPollsAndFlush},
                               {"LossyCallbackAndFlush", kLossyCallbackAndFlush}};

INSTANTIATE_TEST_SUITE_P(
    LossyGigE, CApiRestart,
    ::testing::Combine(::testing::Values(ZV_DEVICE_CLASS_GEV), ::testing::ValuesIn(kLossyBeside)),
    [](const ::testing::TestParamInfo<CApiRestart::ParamType>& info) { return std::string(std::get<1>(info.param).Name); });

}  // namespace
