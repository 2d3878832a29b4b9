// How calls combine over one camera of each class, as customer programs combine them: threads
// that watch one feature each, handles kept after their close, a close meeting a library close, a
// camera's refusal, and programs that end while their camera streams. USB3 Vision and USB2
// cameras are simulated in this process; the GigE camera is zvgigesim in a namespace pair of the
// test's own, and the body runs in the host side.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CApiCalls.h"
#include "NetnsSupport.h"
#include "ZvIAPI.h"
#include "sim/U3VSim.h"
#include "sim/USB2Sim.h"

namespace {

enum class ECameraClass { U3V, USB2, GigE };

std::string ClassName(const ::testing::TestParamInfo<ECameraClass>& info) {
    switch (info.param) {
    case ECameraClass::U3V:
        return "U3V";
    case ECameraClass::USB2:
        return "USB2";
    default:
        return "GigE";
    }
}

const char* const kGigEAddress = "192.168.77.2";
constexpr int kProgramStatus = 3;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int ExitStatus(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

class CApiLifetime : public ::testing::TestWithParam<ECameraClass> {
protected:
    void SetUp() override {
        if (GetParam() == ECameraClass::GigE) ZV_REQUIRE_NETNS();
        m_folder = UseProducersWithOwnFiles(ZV_PRODUCER_DIR, "/tmp/capi_lifetime_XXXXXX");
        ASSERT_FALSE(m_folder.empty());
        setenv("ZV_GIGE_ADAPTERS", "", 1);
        m_serial = "L" + std::to_string(getpid());
    }
    void TearDown() override {
        m_program.reset();
        m_pair.reset();
        ZvSim::U3VRemoveAllCameras();
        ZvSim::USB2RemoveAllCameras();
        setenv("ZV_GIGE_ADAPTERS", "", 1);
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    }

    // The body runs with one camera of the class present, where the library can reach it.
    void WithCamera(const std::function<void()>& body) { WithCameras(1, body); }

    // The same with `count` cameras, opened by Reopen(0) to Reopen(count - 1).
    void WithCameras(size_t count, const std::function<void()>& body) {
        switch (GetParam()) {
        case ECameraClass::U3V:
            for (size_t index = 0; index < count; ++index) {
                ZvSim::CAMERA_IDENTITY identity;
                identity.SerialNumber = Serial(index);
                ZvSim::U3VAddCamera(identity);
            }
            return body();
        case ECameraClass::USB2:
            for (size_t index = 0; index < count; ++index) ZvSim::USB2AddCamera(ZvSim::USB2Identity(Serial(index)));
            return body();
        default:
            m_pair.reset(new ZvTest::CNetnsPair);
            m_program.reset(new GvcpTest::CSimProgram(
                *m_pair, {"-a", std::string(kGigEAddress) + "/24", "-n", std::to_string(count)}));
            setenv("ZV_GIGE_ADAPTERS", m_pair->HostInterface().c_str(), 1);
            m_pair->RunIn(m_pair->HostNamespace(), body);
        }
    }

    std::string Serial(size_t index) const { return index == 0 ? m_serial : m_serial + "_" + std::to_string(index); }

    // The camera opened, 320 x 240, in a library just initialised.
    ZV_DEV_HANDLE InitAndOpen() {
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
        ZV_DEV_HANDLE device = Reopen();
        if (device) SetSmallFormat(device);
        return device;
    }

    // Camera `index`: the GigE cameras of one simulator stand at consecutive addresses.
    ZV_DEV_HANDLE Reopen(size_t index = 0) const {
        ZV_DEV_HANDLE device = nullptr;
        const bool gige = GetParam() == ECameraClass::GigE;
        const std::string key = gige ? "192.168.77." + std::to_string(2 + index) : Serial(index);
        EXPECT_EQ(ZV_STATUS_SUCCESS, Open(key.c_str(), gige ? ZV_OPEN_IP : ZV_OPEN_SN, &device)) << key;
        return device;
    }

    // A camera just opened, made 320 x 240.
    static void SetSmallFormat(ZV_DEV_HANDLE device) {
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_Width, 320));
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_Height, 240));
    }

    // The exit program with its mode, as the class's camera reaches it; its exit status (the
    // shell's 128 + n for a signal n).
    int RunExitProgram(const std::string& mode) {
        const std::string dir = m_folder;
        const std::string environment = "GENICAM_GENTL64_PATH=" + std::string(ZV_PRODUCER_DIR) + " ZV_U3V_USB=0 ZV_U3V_CACHE_DIR=" +
                                  dir + " ZORVIN_GENICAM_ROOT=" + dir + " ZORVIN_GENICAM_LOG_CONFIG=" + dir +
                                  " ZORVIN_GENICAM_CACHE=" + dir;
        const std::string program = std::string(ZV_CAPI_EXIT_PROGRAM) + " " + mode;
        switch (GetParam()) {
        case ECameraClass::U3V:
            return ExitStatus(std::system(("ZV_GIGE_ADAPTERS= ZV_SIM_U3V=1 " + environment + " " + program).c_str()));
        case ECameraClass::USB2:
            return ExitStatus(std::system(("ZV_GIGE_ADAPTERS= ZV_SIM_USB2=1 " + environment + " " + program).c_str()));
        default: {
            ZvTest::CNetnsPair pair;
            GvcpTest::CSimProgram camera(pair, {"-a", std::string(kGigEAddress) + "/24"});
            std::string output;
            const int status = pair.Exec(pair.HostNamespace(),
                                         "ZV_GIGE_ADAPTERS=" + pair.HostInterface() + " " + environment + " " + program,
                                         &output);
            std::cerr << output;
            return status;
        }
        }
    }

    std::string m_folder;
    std::string m_serial;
    std::unique_ptr<ZvTest::CNetnsPair> m_pair;
    std::unique_ptr<GvcpTest::CSimProgram> m_program;
};

INSTANTIATE_TEST_SUITE_P(Classes, CApiLifetime,
                         ::testing::Values(ECameraClass::U3V, ECameraClass::USB2, ECameraClass::GigE), ClassName);

void OnFeature(ZV_FEATURE_ID, void*) {}

// Two parts of a program watching features of one device, each on a thread of its own with its
// own user data: every registration is a handle of its own, and every unregister of it passes.
TEST_P(CApiLifetime, ThreadsRegisteringFeatureCallbacksEachKeepTheirOwnHandles) {
    WithCamera([&] {
        ZV_DEV_HANDLE device = InitAndOpen();
        ASSERT_NE(nullptr, device);
        // The same function and user data twice: two handles, each removed once.
        ZV_FEATURE_CALLBACK_HANDLE first = nullptr, second = nullptr;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterFeatureCallback(device, nullptr, OnFeature, ZV_FEATURE_Gain, &first));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterFeatureCallback(device, nullptr, OnFeature, ZV_FEATURE_Gain, &second));
        EXPECT_NE(first, second);
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUnregisterFeatureCallback(device, ZV_FEATURE_Gain, first));
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVUnregisterFeatureCallback(device, ZV_FEATURE_Gain, second));
        EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVUnregisterFeatureCallback(device, ZV_FEATURE_Gain, first));

        const std::vector<std::vector<ZV_FEATURE_ID>> cases = {{ZV_FEATURE_Gain, ZV_FEATURE_Gain},
                                                               {ZV_FEATURE_Gain, ZV_FEATURE_ExposureTime}};
        for (const std::vector<ZV_FEATURE_ID>& features : cases) {
            std::atomic<int> failures{0}, cycles{0};
            const auto deadline = Clock::now() + 1s;
            std::vector<std::thread> threads;
            for (size_t n = 0; n < features.size(); ++n) {
                threads.emplace_back([&, n] {
                    int own = 0;
                    while (Clock::now() < deadline) {
                        ZV_FEATURE_CALLBACK_HANDLE handle = nullptr;
                        if (ZVRegisterFeatureCallback(device, &own, OnFeature, features[n], &handle) != ZV_STATUS_SUCCESS ||
                            ZVUnregisterFeatureCallback(device, features[n], handle) != ZV_STATUS_SUCCESS)
                            ++failures;
                        ++cycles;
                    }
                });
            }
            for (std::thread& thread : threads) thread.join();
            EXPECT_EQ(0, failures.load()) << "of " << cycles.load() << " cycles on features " << features[0] << ", "
                                          << features[1];
        }
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    });
}

// A handle kept after its close, or closed twice, never reaches a camera opened since.
TEST_P(CApiLifetime, AClosedHandleIsRefusedAlsoAfterLaterOpens) {
    WithCamera([&] {
        ZV_DEV_HANDLE device = InitAndOpen();
        ASSERT_NE(nullptr, device);
        std::set<ZV_DEV_HANDLE> closed;
        for (int round = 0; round < 20; ++round) {
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
            closed.insert(device);
            device = Reopen();
            ASSERT_NE(nullptr, device);
            EXPECT_EQ(0u, closed.count(device)) << "round " << round;
            for (ZV_DEV_HANDLE stale : closed) {
                char serial[64] = {};
                size_t size = sizeof serial;
                EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVGetString(stale, ZV_FEATURE_DeviceSerialNumber, serial, &size));
                EXPECT_EQ(ZV_STATUS_INVALID_HANDLE, ZVCloseDevice(stale));
            }
        }
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    });
}

// What a capture callback records: calls running now, and calls begun after the close returned.
struct CAPTURE_WATCH {
    std::atomic<int> running{0};
    std::atomic<bool> closed{false};
    std::atomic<int> afterClose{0};
    std::atomic<int> frames{0};
};

void OnSlowFrame(ZV_FRAME_CALLBACK_PARAM* frame) {
    auto* watch = static_cast<CAPTURE_WATCH*>(frame->pUserData);
    ++watch->running;
    if (watch->closed) ++watch->afterClose;
    ++watch->frames;
    std::this_thread::sleep_for(5ms);
    --watch->running;
}

// A program closes its camera while another thread closes the library: whatever the close
// returns, no capture callback of the device runs once it has returned, so the program may free
// what the callback uses.
TEST_P(CApiLifetime, NoCaptureCallbackRunsOnceACloseMeetingALibraryCloseReturns) {
    WithCamera([&] {
        for (int round = 0; round < 5; ++round) {
            ZV_DEV_HANDLE device = InitAndOpen();
            ASSERT_NE(nullptr, device);
            auto watch = std::make_unique<CAPTURE_WATCH>();
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(device, watch.get(), OnSlowFrame));
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
            const auto deadline = Clock::now() + 10s;
            while (watch->frames < 3 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
            ASSERT_LE(3, watch->frames.load()) << "round " << round;
            std::thread library([] { EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib()); });
            std::this_thread::sleep_for(std::chrono::milliseconds(round));
            const ZV_STATUS status = ZVCloseDevice(device);
            watch->closed = true;
            const int running = watch->running;
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(0, running) << "round " << round << ", close status " << status;
            EXPECT_EQ(0, watch->afterClose.load()) << "round " << round << ", close status " << status;
            library.join();
        }
    });
}

// A worker waits for a triggered frame without a time-out while the program closes the library
// (as at its end): the close ends the wait, and the worker learns that the library closed.
TEST_P(CApiLifetime, ALibraryCloseEndsAFrameWaitWithoutTimeOut) {
    WithCamera([&] {
        ZV_DEV_HANDLE device = InitAndOpen();
        ASSERT_NE(nullptr, device);
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetEnum(device, ZV_FEATURE_TriggerMode, 1));
        int64_t payload = 0;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(device, ZV_FEATURE_PayloadSize, &payload));
        std::vector<uint8_t> image(static_cast<size_t>(payload));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
        std::atomic<ZV_STATUS> waited{ZV_STATUS_SUCCESS};
        std::atomic<bool> returned{false};
        std::thread worker([&] {
            ZV_FRAME_DATA frame{};
            frame.pImageBuffer = image.data();
            waited = ZVGetImage(device, &frame, ZV_INFINITE_TIMEOUT);
            returned = true;
        });
        std::this_thread::sleep_for(200ms);
        const auto start = Clock::now();
        std::thread library([] { EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib()); });
        while (!returned && Clock::now() - start < 5s) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(returned.load()) << "the wait outlived the library close";
        if (!returned) ZVCloseDevice(device);
        library.join();
        worker.join();
        EXPECT_EQ(ZV_STATUS_NOT_INIT_API, waited.load());
    });
}


// A camera-event handler that takes half a second per event, as a slow program's does.
struct EVENT_WATCH {
    ZV_DEV_HANDLE device = nullptr;
    std::atomic<int> events{0};
    std::atomic<bool> closing{false};
    std::atomic<int> afterCloseBegan{0};
    int64_t lastFrameID = -1;  // of the event thread only
};

void OnSlowEvent(ZV_FEATURE_ID, void* user) {
    auto* watch = static_cast<EVENT_WATCH*>(user);
    // Counted before any call into the library: during the close such a call fails, and a
    // handler that returned on it would hide a delivery.
    if (watch->closing) ++watch->afterCloseBegan;
    int64_t frameID = -1;
    // Slow once per event, should an event reach the handler more than once.
    if (ZVGetInt(watch->device, ZV_FEATURE_EventExposureEndFrameID, &frameID) != ZV_STATUS_SUCCESS ||
        frameID == watch->lastFrameID)
        return;
    watch->lastFrameID = frameID;
    ++watch->events;
    std::this_thread::sleep_for(500ms);
}

// A close behind a slow camera-event handler waits for that handler and delivers none of the
// events queued behind it.
TEST_P(CApiLifetime, ACloseBehindASlowEventHandlerDeliversNoQueuedEvent) {
    if (GetParam() == ECameraClass::USB2) GTEST_SKIP() << "a USB2 camera sends no camera events";
    const int64_t kExposureEnd = 36865;
    WithCamera([&] {
        // The GigE camera's description reads an event's frame ID from the data after its header.
        if (m_program) ASSERT_EQ("ok", m_program->Command("0 event-message eventdata"));
        ZV_DEV_HANDLE device = InitAndOpen();
        ASSERT_NE(nullptr, device);
        EVENT_WATCH watch;
        watch.device = device;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetEnum(device, ZV_FEATURE_EventSelector, kExposureEnd));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSetEnum(device, ZV_FEATURE_EventNotification, 1));
        ZV_FEATURE_CALLBACK_HANDLE registration = nullptr;
        ASSERT_EQ(ZV_STATUS_SUCCESS,
                  ZVRegisterFeatureCallback(device, &watch, OnSlowEvent, ZV_FEATURE_EventExposureEnd, &registration));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
        const auto deadline = Clock::now() + 10s;
        uint32_t queued = 0;
        while ((watch.events < 1 || queued < 2) && Clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetEventNumInQueue(device, &queued));
        }
        ASSERT_LE(2u, queued) << "no events queued behind the handler";
        watch.closing = true;
        const auto start = Clock::now();
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_EQ(0, watch.afterCloseBegan.load()) << "queued events delivered by the close";
        std::cerr << "close behind the handler: " << took.count() << " ms\n";
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    });
}

// A camera's refusal of a raw read (an address it does not have) comes back as the camera's own
// status number, 0x8003, from every class.
TEST_P(CApiLifetime, ACameraRefusalKeepsTheCameraStatus) {
    WithCamera([&] {
        ZV_DEV_HANDLE device = InitAndOpen();
        ASSERT_NE(nullptr, device);
        uint32_t word = 0;
        size_t size = sizeof word;
        EXPECT_EQ(0x8003, ZVReadRemoteDevicePort(device, ZV_TEST_INVALID_ADDRESS, &word, &size));
        EXPECT_EQ(0u, size);
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    });
}

// Programs that end while their camera streams and the library is still open: each leaves with
// its own status, at once. So does a child such a program forks (with its camera streaming or
// only opened, or beside threads that initialise and close the library) when it calls exit: the
// program sees each child's status within a second.
TEST_P(CApiLifetime, AProgramEndingWhileItsCameraStreamsExitsWithItsOwnStatus) {
    for (const char* mode :
         {"return", "poll-return", "exit-in-callback", "fork-exit", "fork-exit-opened", "fork-beside-init"}) {
        const auto start = Clock::now();
        const int status = RunExitProgram(mode);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_EQ(kProgramStatus, status) << mode;
        // fork-beside-init bounds each of its 150 children to a second itself.
        EXPECT_GT(std::strcmp(mode, "fork-beside-init") == 0 ? 180s : 30s, took) << mode;
        std::cerr << mode << ": " << took.count() << " ms\n";
    }
}

// A program that initialises and closes the library round after round keeps one exit step, which
// runs once at its exit, whether it left the library closed or initialised.
TEST_P(CApiLifetime, InitAndCloseCyclesLeaveOneExitStep) {
    for (const char* mode : {"init-close-cycles", "init-close-cycles-then-init"})
        EXPECT_EQ(kProgramStatus, RunExitProgram(mode)) << mode;
}

// Waits for every flag; a call that never returns is a deadlock no later step could undo, so the
// test program ends there with the calls that hang named.
void AwaitOrAbort(const std::vector<std::pair<const char*, const std::atomic<bool>*>>& returned,
                  std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    for (const auto& call : returned) {
        while (!*call.second && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    }
    bool hung = false;
    for (const auto& call : returned) {
        if (!*call.second) {
            std::cerr << "FAILED: " << call.first << " did not return within " << limit.count() << " s\n";
            hung = true;
        }
    }
    if (hung) std::abort();
}

// A feature callback run by a Gain write: it has a second thread close the device, and closes it
// itself a moment later.
struct SELF_CLOSE {
    ZV_DEV_HANDLE device = nullptr;
    std::atomic<bool> fired{false};
    std::atomic<bool> closeBegun{false};
    std::atomic<ZV_STATUS> callbackClose{1};
    std::string callbackText;  // of the callback's thread, read after it returned
};

void OnGainClosesItsDevice(ZV_FEATURE_ID, void* user) {
    auto& probe = *static_cast<SELF_CLOSE*>(user);
    if (probe.fired.exchange(true)) return;
    while (!probe.closeBegun) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);
    const ZV_STATUS status = ZVCloseDevice(probe.device);
    probe.callbackText = LastErrorText();
    probe.callbackClose = status;
}

// The callback's own close is refused whatever another thread does, and the other close, which
// waits for the write whose callback it is, finishes.
TEST_P(CApiLifetime, AFeatureCallbackClosingItsDeviceBesideAnotherCloseIsRefusedAndBothReturn) {
    WithCamera([&] {
        SELF_CLOSE probe;
        probe.device = InitAndOpen();
        ASSERT_NE(nullptr, probe.device);
        ZV_FLOAT_RANGE range{};
        double gain = 0;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetFloatRange(probe.device, ZV_FEATURE_Gain, &range));
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetFloat(probe.device, ZV_FEATURE_Gain, &gain));
        ZV_FEATURE_CALLBACK_HANDLE registration = nullptr;
        ASSERT_EQ(ZV_STATUS_SUCCESS,
                  ZVRegisterFeatureCallback(probe.device, &probe, OnGainClosesItsDevice, ZV_FEATURE_Gain, &registration));
        std::atomic<bool> written{false}, closed{false};
        std::atomic<ZV_STATUS> otherClose{1};
        std::thread writer([&] {
            ZVSetFloat(probe.device, ZV_FEATURE_Gain, gain == range.min ? range.max : range.min);
            written = true;
        });
        while (!probe.fired) std::this_thread::sleep_for(1ms);
        const auto start = Clock::now();
        std::thread closer([&] {
            probe.closeBegun = true;
            otherClose = ZVCloseDevice(probe.device);
            closed = true;
        });
        AwaitOrAbort({{"the write whose callback closes", &written}, {"the other thread's close", &closed}}, 20s);
        std::cerr << "both returned after " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
                  << " ms\n";
        writer.join();
        closer.join();
        EXPECT_EQ(ZV_STATUS_INVALID_CALL, probe.callbackClose.load());
        EXPECT_EQ("{-7}{Can't close device in event callback}", probe.callbackText);
        EXPECT_EQ(ZV_STATUS_SUCCESS, otherClose.load());
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    });
}

// Two cameras whose capture callbacks each close the other camera at their first frame.
struct CROSS_CLOSE {
    ZV_DEV_HANDLE other = nullptr;
    std::atomic<bool> fired{false};
    std::atomic<bool> returned{false};
    std::atomic<ZV_STATUS> status{1};
    std::atomic<int>* ready = nullptr;
};

void OnFrameClosesTheOther(ZV_FRAME_CALLBACK_PARAM* frame) {
    auto& probe = *static_cast<CROSS_CLOSE*>(frame->pUserData);
    if (probe.fired.exchange(true)) return;
    // Both callbacks run before either closes, so that each close meets the other's.
    ++*probe.ready;
    const auto deadline = Clock::now() + 5s;
    while (*probe.ready < 2 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    probe.status = ZVCloseDevice(probe.other);
    probe.returned = true;
}

// Neither waits for the other for good: one close is refused, the other closes its camera.
TEST_P(CApiLifetime, TwoCaptureCallbacksClosingEachOthersCameraBothReturn) {
    WithCameras(2, [&] {
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
        ZV_DEV_HANDLE devices[2] = {Reopen(0), Reopen(1)};
        ASSERT_NE(nullptr, devices[0]);
        ASSERT_NE(nullptr, devices[1]);
        std::atomic<int> ready{0};
        CROSS_CLOSE probes[2];
        for (int n = 0; n < 2; ++n) {
            SetSmallFormat(devices[n]);
            probes[n].other = devices[1 - n];
            probes[n].ready = &ready;
            ASSERT_EQ(ZV_STATUS_SUCCESS, ZVRegisterCaptureCallback(devices[n], &probes[n], OnFrameClosesTheOther));
        }
        for (ZV_DEV_HANDLE device : devices) ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
        AwaitOrAbort({{"the first camera's callback close", &probes[0].returned},
                      {"the second camera's callback close", &probes[1].returned}},
                     20s);
        const std::multiset<ZV_STATUS> statuses{probes[0].status.load(), probes[1].status.load()};
        EXPECT_EQ((std::multiset<ZV_STATUS>{ZV_STATUS_INVALID_CALL, ZV_STATUS_SUCCESS}), statuses);
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    });
}

// A poller allocates the payload of 320 x 240 once, and tells its size; meanwhile the program
// restarts the camera at its largest size. Frames that do not fit are refused and the memory
// behind the buffer stays as it was.
TEST_P(CApiLifetime, APollerKeepsItsBufferWhenARestartMakesTheFramesLarger) {
    WithCamera([&] {
        ZV_DEV_HANDLE device = InitAndOpen();
        ASSERT_NE(nullptr, device);
        int64_t payload = 0;
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVGetInt(device, ZV_FEATURE_PayloadSize, &payload));
        const size_t kGuardBytes = 16u << 20;
        const uint8_t kGuard = 0x5A;
        std::vector<uint8_t> memory(static_cast<size_t>(payload) + kGuardBytes, kGuard);
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
        std::atomic<bool> stop{false};
        std::atomic<int> fitting{0}, refused{0}, oversized{0};
        std::thread poller([&] {
            ZV_FRAME_DATA frame{};
            frame.pImageBuffer = memory.data();
            frame.reserved = static_cast<int32_t>(payload);
            while (!stop) {
                const ZV_STATUS status = ZVGetImage(device, &frame, 200);
                if (status == ZV_STATUS_SUCCESS) ++(frame.imageSize <= payload ? fitting : oversized);
                else if (status == ZV_STATUS_NEED_MORE_BUFFER) ++refused;
                else std::this_thread::sleep_for(1ms);  // stopped between the restarts
            }
        });
        const auto waitFor = [](const std::atomic<int>& count, int at) {
            const auto deadline = Clock::now() + 20s;
            while (count < at && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        };
        waitFor(fitting, 2);
        ZV_INT_RANGE width{}, height{};
        ASSERT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStop));
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetIntRange(device, ZV_FEATURE_Width, &width));
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetIntRange(device, ZV_FEATURE_Height, &height));
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_Width, width.max));
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_Height, height.max));
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
        waitFor(refused, 2);
        stop = true;
        poller.join();
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSendCommand(device, ZV_FEATURE_AcquisitionStop));
        EXPECT_LE(2, fitting.load());
        EXPECT_LE(2, refused.load());
        EXPECT_EQ(0, oversized.load());
        const size_t overwritten = static_cast<size_t>(std::count_if(
            memory.begin() + payload, memory.end(), [kGuard](uint8_t byte) { return byte != kGuard; }));
        EXPECT_EQ(0u, overwritten) << "bytes written behind the " << payload << "-byte buffer";
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
    });
}

size_t OpenDescriptors() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

// Rounds of a program that initialises, opens its camera, closes it and closes the library: after
// the first two, which may keep what the process needs once, a round leaves as many descriptors
// as it found.
TEST_P(CApiLifetime, InitAndCloseRoundsLeaveTheDescriptorsAsTheyFoundThem) {
    WithCamera([&] {
        const auto round = [&] {
            ZV_DEV_HANDLE device = InitAndOpen();
            EXPECT_NE(nullptr, device);
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(device));
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseLib());
        };
        round();
        round();
        const size_t before = OpenDescriptors();
        for (int n = 0; n < 8; ++n) round();
        EXPECT_EQ(before, OpenDescriptors()) << "after 8 more rounds";
    });
}

}  // namespace
