// How calls combine over one camera of each class, as customer programs combine them: threads
// that watch one feature each, handles kept after their close, a close meeting a library close, a
// camera's refusal, and programs that end while their camera streams. USB3 Vision and USB2
// cameras are simulated in this process; the GigE camera is zvgigesim in a namespace pair of the
// test's own, and the body runs in the host side.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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
    void WithCamera(const std::function<void()>& body) {
        switch (GetParam()) {
        case ECameraClass::U3V: {
            ZvSim::CAMERA_IDENTITY identity;
            identity.SerialNumber = m_serial;
            ZvSim::U3VAddCamera(identity);
            return body();
        }
        case ECameraClass::USB2:
            ZvSim::USB2AddCamera(ZvSim::USB2Identity(m_serial));
            return body();
        default:
            m_pair.reset(new ZvTest::CNetnsPair);
            m_program.reset(new GvcpTest::CSimProgram(*m_pair, {"-a", std::string(kGigEAddress) + "/24"}));
            setenv("ZV_GIGE_ADAPTERS", m_pair->HostInterface().c_str(), 1);
            m_pair->RunIn(m_pair->HostNamespace(), body);
        }
    }

    // The camera opened, 320 x 240, in a library just initialised.
    ZV_DEV_HANDLE InitAndOpen() {
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZVInitLib());
        ZV_DEV_HANDLE device = Reopen();
        if (device) {
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_Width, 320));
            EXPECT_EQ(ZV_STATUS_SUCCESS, ZVSetInt(device, ZV_FEATURE_Height, 240));
        }
        return device;
    }

    ZV_DEV_HANDLE Reopen() const {
        ZV_DEV_HANDLE device = nullptr;
        const bool gige = GetParam() == ECameraClass::GigE;
        EXPECT_EQ(ZV_STATUS_SUCCESS, Open(gige ? kGigEAddress : m_serial.c_str(), gige ? ZV_OPEN_IP : ZV_OPEN_SN, &device));
        return device;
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
// only opened) when it calls exit: the program sees each child's status within a second.
TEST_P(CApiLifetime, AProgramEndingWhileItsCameraStreamsExitsWithItsOwnStatus) {
    for (const char* mode : {"return", "poll-return", "exit-in-callback", "fork-exit", "fork-exit-opened"}) {
        const auto start = Clock::now();
        const int status = RunExitProgram(mode);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_EQ(kProgramStatus, status) << mode;
        EXPECT_GT(30s, took) << mode;
        std::cerr << mode << ": " << took.count() << " ms\n";
    }
}

}  // namespace
