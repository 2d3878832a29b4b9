// Threads drawing random sequences of calls across the whole header, on a simulated camera of
// every class at once and a camera whose open fails: every status is one the header allows and is
// the thread's last error, no call hangs, no callback runs after ZVCloseLib returned; the
// sanitizer stages see the rest. The GigE camera loses packets, so that its frames wait for
// resends; a forked child that exits ends with its own status, also beside threads that close
// and initialise the library; callbacks close their own and other devices while other threads
// close them; cameras restart at another size beside pollers that tell their buffer's size.
//
// The fixed seeds run in under a minute. To run longer or otherwise:
//   ZV_STORM_SEED=<n>|random   one seed in place of the list (the seed used is printed)
//   ZV_STORM_SECONDS=<s>       the time of each seed
//   ZV_STORM_THREADS=<n>       threads drawing calls (6)
//   ZV_STORM_SKIP=<kind>,...   call kinds left out, by the names the summary prints
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedCameras.h"

namespace {

using ZvTest::CSimulatedCameras;
using ZvTest::SIM_CAMERA;
using Clock = std::chrono::steady_clock;

const uint64_t kSeeds[] = {1, 2, 3};
constexpr double kSecondsPerSeed = 15;
constexpr size_t kThreads = 6;
constexpr size_t kSlots = 4;
// Far beyond the longest call (a device-list update, a closing that waits for a poll).
constexpr auto kHangAfter = std::chrono::seconds(60);
constexpr size_t kFaultsKept = 20;
// A poll buffer for the largest frame a camera can be set to (its sensor at 16 bits).
constexpr size_t kImageBytes = 2048 * 2048 * 2;
// A callback that closes another device holds its own device's callback lock while it takes the
// other's locks; two devices that do so each at another moment look to ThreadSanitizer like a lock
// cycle, though the library refuses the one close of two that would meet (the lifetime suite
// shows that case). Under ThreadSanitizer the storm's callbacks close their own devices only.
#ifdef __SANITIZE_THREAD__
constexpr bool kClosesOtherDevicesInside = false;
#else
constexpr bool kClosesOtherDevicesInside = true;
#endif
// ThreadSanitizer's runtime of this toolchain does not hold its stack-trace store across a fork:
// a child forked while another thread was filling it spins for good at its first allocation with
// a stack not stored yet (seen in the library's child handler, whose on_exit takes a new block).
// The C library's and AddressSanitizer's allocators are fork-safe: the other builds fork.
#ifdef __SANITIZE_THREAD__
constexpr bool kForksChildren = false;
#else
constexpr bool kForksChildren = true;
#endif
// A poll buffer for the smallest size the storm sets, told to the library: larger frames are refused.
constexpr size_t kSmallImageBytes = 320 * 240;

// Name, printed name, weight. A closing of the library ends every handle and the next opening
// takes a while, so it comes rarely.
#define ZV_STORM_KINDS(X)                                                                           \
    X(InitLib, "init-lib", 200) X(CloseLib, "close-lib", 1) X(Update, "update", 50)                 \
    X(DeviceInfo, "device-info", 200) X(LastError, "last-error", 100) X(Open, "open", 600)          \
    X(Close, "close", 150) X(FeatureQuery, "feature-query", 600) X(FeatureGet, "feature-get", 1000) \
    X(FeatureSet, "feature-set", 800) X(Command, "command", 200)                                    \
    X(CaptureCallback, "capture-callback", 400) X(OfflineCallback, "offline-callback", 300)         \
    X(FeatureCallback, "feature-callback", 400) X(Start, "start", 600) X(Stop, "stop", 500)         \
    X(Flush, "flush", 400) X(Poll, "poll", 800) X(Events, "events", 200) X(Port, "port", 300)       \
    X(SettingsFile, "settings-file", 50)                                                            \
    X(Fork, "fork", 20)                                                                             \
    X(ShortUpdate, "short-update", 200) X(SerialOpen, "serial-open", 300) X(FailingOpen, "failing-open", 50)  \
    X(CallbackClose, "callback-close", 150) X(Resize, "resize", 150) X(LibCycle, "lib-cycle", 8)

enum KIND {
#define ZV_STORM_ENUM(name, text, weight) k##name,
    ZV_STORM_KINDS(ZV_STORM_ENUM)
#undef ZV_STORM_ENUM
        kKindCount
};
const char* const kKindNames[] = {
#define ZV_STORM_NAME(name, text, weight) text,
    ZV_STORM_KINDS(ZV_STORM_NAME)
#undef ZV_STORM_NAME
};
const unsigned kKindWeights[] = {
#define ZV_STORM_WEIGHT(name, text, weight) weight,
    ZV_STORM_KINDS(ZV_STORM_WEIGHT)
#undef ZV_STORM_WEIGHT
};

const ZV_FEATURE_ID kFeatures[] = {
#define ZV_STORM_FEATURE(name, id) ZV_FEATURE_##name,
    ZV_FEATURE_LIST(ZV_STORM_FEATURE)
#undef ZV_STORM_FEATURE
};
const ZV_FEATURE_ID kWatched[] = {ZV_FEATURE_Gain, ZV_FEATURE_ExposureTime, ZV_FEATURE_Width};

// A forked child that calls exit ends with its status long before this (a hang, not a pace).
constexpr auto kChildEnd = std::chrono::seconds(10);
constexpr int kChildStatus = 3;

// The header: its own codes, a producer's GenTL code or vendor code, or a camera's status.
bool IsAllowed(ZV_STATUS status) {
    return (status <= ZV_STATUS_SUCCESS && status >= ZV_STATUS_TIMEOUT) || (status <= -1001 && status >= -1022) ||
           status == -10000 || status == -10006 || (status > 0 && status <= 0xFFFF);
}

// What a producer answers to an open of a camera open already; the library says so with its own status.
constexpr ZV_STATUS kProducerInUse = -1004;

bool IsOpening(KIND kind) { return kind == kOpen || kind == kSerialOpen || kind == kFailingOpen; }

std::string EnvText(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

double EnvNumber(const char* name, double fallback) {
    const std::string text = EnvText(name);
    return text.empty() ? fallback : std::stod(text);
}

// What callbacks of one thread and slot are given; lives as long as the storm. A callback given
// a device to close closes it once, from inside.
struct CALLBACK_DATA {
    std::atomic<ZV_DEV_HANDLE> Device{nullptr};
    std::atomic<uint64_t> Calls{0};
    std::atomic<ZV_DEV_HANDLE> CloseInside{nullptr};
};

std::atomic<uint64_t> g_callbacks{0};

// The statuses of the closes inside callbacks, counted by the library's threads.
std::mutex g_insideClosesLock;
std::map<ZV_STATUS, uint64_t> g_insideCloses;

// A close inside a callback closes another device, or is refused (-7), or meets a closed handle
// (-6) or a closing library (-13).
bool IsAllowedInside(ZV_STATUS status) {
    return status == ZV_STATUS_SUCCESS || status == ZV_STATUS_INVALID_CALL || status == ZV_STATUS_INVALID_HANDLE ||
           status == ZV_STATUS_NOT_INIT_API;
}

void CloseInside(CALLBACK_DATA& data) {
    const ZV_DEV_HANDLE device = data.CloseInside.exchange(nullptr);
    if (!device) return;
    const ZV_STATUS status = ZVCloseDevice(device);
    std::lock_guard<std::mutex> guard(g_insideClosesLock);
    ++g_insideCloses[status];
}

void OnFrame(ZV_FRAME_CALLBACK_PARAM* frame) {
    CALLBACK_DATA* data = static_cast<CALLBACK_DATA*>(frame->pUserData);
    ++data->Calls;
    ++g_callbacks;
    CloseInside(*data);
    // Touches the frame's first and last byte, where a freed or too small buffer shows.
    if (frame->pImageBuffer && frame->imageSize > 0) {
        volatile uint8_t touched = frame->pImageBuffer[0] ^ frame->pImageBuffer[frame->imageSize - 1];
        (void)touched;
    }
}

void OnOffline(void* userData) {
    ++static_cast<CALLBACK_DATA*>(userData)->Calls;
    ++g_callbacks;
}

void OnFeature(ZV_FEATURE_ID, void* userData) {
    ++static_cast<CALLBACK_DATA*>(userData)->Calls;
    ++g_callbacks;
    CloseInside(*static_cast<CALLBACK_DATA*>(userData));
}

class CStorm {
public:
    CStorm(const std::vector<SIM_CAMERA>& cameras, const std::string& failingSerial, const std::string& folder,
           uint64_t seed, size_t threads, const std::set<KIND>& skipped)
        : m_cameras(cameras), m_failingSerial(failingSerial), m_folder(folder), m_seed(seed), m_threads(threads),
          m_busy(threads), m_callbackData(threads * kSlots) {
        for (size_t kind = 0; kind < kKindCount; ++kind)
            if (!skipped.count(KIND(kind))) m_weights[kind] = kKindWeights[kind];
        __CollectKeys();
    }

    // Runs the threads for the time given, then closes the library.
    void Run(double seconds) {
        m_begin = Clock::now();
        m_end = m_begin + std::chrono::milliseconds(int64_t(seconds * 1000));
        std::vector<std::thread> threads;
        for (size_t index = 0; index < m_threads; ++index) threads.emplace_back([this, index] { __Draw(index); });
        __Watch();
        for (std::thread& thread : threads) thread.join();
        __Check(kCloseLib, ZVCloseLib());
        // No callback of any device runs once the library is closed.
        const uint64_t callbacks = g_callbacks;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (g_callbacks != callbacks) __Fault(kCloseLib, 0, "a callback ran after ZVCloseLib returned");
        std::lock_guard<std::mutex> guard(g_insideClosesLock);
        for (const auto& seen : g_insideCloses)
            if (!IsAllowedInside(seen.first)) __Fault(kCallbackClose, seen.first, "a close inside a callback");
    }

    std::string Summary() const {
        std::ostringstream out;
        uint64_t total = 0;
        for (size_t kind = 0; kind < kKindCount; ++kind) total += m_calls[kind];
        out << "seed " << m_seed << ": " << total << " calls, " << m_faultCount << " faults, " << g_callbacks
            << " callbacks so far; per kind the statuses and their counts\n";
        {
            std::lock_guard<std::mutex> guard(g_insideClosesLock);
            out << "  closes inside callbacks, statuses";
            for (const auto& seen : g_insideCloses) out << " " << seen.first << " x" << seen.second;
            out << "\n";
        }
        for (size_t kind = 0; kind < kKindCount; ++kind) {
            std::lock_guard<std::mutex> guard(m_lock);
            out << "  " << kKindNames[kind] << (m_weights[kind] ? "" : " (skipped)") << ": " << m_calls[kind]
                << " calls, statuses";
            for (const auto& seen : m_seen[kind]) out << " " << seen.first << " x" << seen.second;
            out << "\n";
        }
        return out.str();
    }
    std::vector<std::string> Faults() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_faults;
    }

private:
    // What one thread has registered, so that it can unregister it again.
    struct REGISTERED {
        ZV_DEV_HANDLE Device;
        ZV_FEATURE_ID Feature;  // 0 for an offline callback
        void* Handle;
    };
    struct THREAD_STATE {
        size_t Index;
        std::mt19937_64 Random;
        std::vector<uint8_t> Image;
        std::vector<uint8_t> SmallImage;
        std::vector<REGISTERED> Registered;
    };
    struct BUSY {
        std::atomic<int> Kind{-1};
        std::atomic<int64_t> Since{0};
    };

    void __CollectKeys() {
        for (const SIM_CAMERA& camera : m_cameras) {
            if (!camera.Serial.empty()) m_keys.push_back({camera.Serial, ZV_OPEN_SN});
            if (!camera.UserID.empty()) m_keys.push_back({camera.UserID, ZV_OPEN_USERID});
            if (!camera.IP.empty()) m_keys.push_back({camera.IP, ZV_OPEN_IP});
        }
        for (uint32_t index = 1; index <= m_cameras.size() + 1; ++index) {
            ZV_DEVICE_IP_INFO info{};
            if (ZVGetDeviceIPInfo(index, &info) == ZV_STATUS_SUCCESS) m_keys.push_back({info.szMAC, ZV_OPEN_MAC});
            m_keys.push_back({std::to_string(index), ZV_OPEN_INDEX});
        }
        m_keys.push_back({"no-such-camera", ZV_OPEN_SN});
        m_keys.push_back({"192.168.77.200", ZV_OPEN_IP});
    }

    void __Draw(size_t index) {
        THREAD_STATE state{index, std::mt19937_64(m_seed * 1000003 + index), std::vector<uint8_t>(kImageBytes),
                           std::vector<uint8_t>(kSmallImageBytes), {}};
        std::discrete_distribution<int> pick(std::begin(m_weights), std::end(m_weights));
        while (Clock::now() < m_end) {
            const KIND kind = KIND(pick(state.Random));
            m_busy[index].Since = Clock::now().time_since_epoch().count();
            m_busy[index].Kind = kind;
            __Call(kind, state);
            m_busy[index].Kind = -1;
        }
    }

    // A call that hangs fails the run with its kind: the stacks of a dump show where.
    void __Watch() {
        while (Clock::now() < m_end + kHangAfter) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            bool running = false;
            for (size_t index = 0; index < m_threads; ++index) {
                const int kind = m_busy[index].Kind;
                if (kind < 0) continue;
                running = true;
                const Clock::time_point since{Clock::duration(m_busy[index].Since.load())};
                if (Clock::now() - since > kHangAfter) {
                    fprintf(stderr, "storm seed %llu: a %s call of thread %zu hangs\n%s",
                            static_cast<unsigned long long>(m_seed), kKindNames[kind], index, Summary().c_str());
                    abort();
                }
            }
            if (!running && Clock::now() >= m_end) return;
        }
    }

    // Half the calls go to the slot in focus, which moves on every second: faults of calls that
    // meet on one device show within seconds where an even spread over the slots takes minutes.
    ZV_DEV_HANDLE __Device(THREAD_STATE& state) {
        const size_t focus = size_t(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_begin).count());
        return m_slots[(state.Random() % 2 ? focus : state.Random()) % kSlots];
    }
    const SIM_CAMERA& __Camera(THREAD_STATE& state) { return m_cameras[state.Random() % m_cameras.size()]; }
    ZV_FEATURE_ID __Feature(THREAD_STATE& state) {
        return kFeatures[state.Random() % (sizeof(kFeatures) / sizeof(kFeatures[0]))];
    }
    CALLBACK_DATA& __CallbackData(THREAD_STATE& state, ZV_DEV_HANDLE device) {
        CALLBACK_DATA& data = m_callbackData[state.Index * kSlots + state.Random() % kSlots];
        data.Device = device;
        return data;
    }

    void __Call(KIND kind, THREAD_STATE& state) {
        switch (kind) {
        case kInitLib: return __Check(kind, ZVInitLib());
        case kCloseLib: return __CloseLib(state);
        case kUpdate: return __Update(state);
        case kDeviceInfo: return __DeviceInfo(state);
        case kLastError: return __LastError();
        case kOpen: return __Open(state);
        case kClose: return __Close(state);
        case kFeatureQuery: return __FeatureQuery(state);
        case kFeatureGet: return __FeatureGet(state, __Device(state), __Feature(state));
        case kFeatureSet: return __FeatureSet(state);
        case kCommand: return __Command(state);
        case kCaptureCallback: return __CaptureCallback(state);
        case kOfflineCallback: return __OfflineCallback(state);
        case kFeatureCallback: return __FeatureCallback(state);
        case kStart: return __Check(kind, ZVSendCommand(__Device(state), ZV_FEATURE_AcquisitionStart));
        case kStop: return __Check(kind, ZVSendCommand(__Device(state), ZV_FEATURE_AcquisitionStop));
        case kFlush: return __Check(kind, ZVFlushQueue(__Device(state)));
        case kPoll: return __Poll(state);
        case kEvents: return __Events(state);
        case kPort: return __Port(state);
        case kSettingsFile: return __SettingsFile(state);
        case kFork: return __Fork();
        case kShortUpdate: return __ShortUpdate(state);
        case kSerialOpen: return __SerialOpen(state);
        case kFailingOpen: return __FailingOpen();
        case kCallbackClose: return __CallbackClose(state);
        case kResize: return __Resize(state);
        case kLibCycle: return __LibCycle(state);
        case kKindCount: break;
        }
    }

    // Closing the library forgets every registration.
    void __CloseLib(THREAD_STATE& state) {
        __Check(kCloseLib, ZVCloseLib());
        state.Registered.clear();
    }

    void __Update(THREAD_STATE& state) {
        uint32_t count = 0;
        const bool all = state.Random() % 2;
        __Check(kUpdate, all ? ZVUpdateAllDeviceList(&count, 200) : ZVUpdateDeviceList(&count, 200));
    }

    void __DeviceInfo(THREAD_STATE& state) {
        size_t size = 0;
        __Check(kDeviceInfo, ZVGetAllDeviceBaseInfo(nullptr, &size));
        std::vector<ZV_DEVICE_BASE_INFO> infos(size / sizeof(ZV_DEVICE_BASE_INFO) + state.Random() % 2);
        size = infos.size() * sizeof(ZV_DEVICE_BASE_INFO);
        __Check(kDeviceInfo, ZVGetAllDeviceBaseInfo(infos.data(), &size));
        ZV_DEVICE_IP_INFO info{};
        __Check(kDeviceInfo, ZVGetDeviceIPInfo(uint32_t(state.Random() % (m_cameras.size() + 2)), &info));
    }

    void __LastError() {
        int32_t code = 0;
        size_t size = 0;
        __Check(kLastError, ZVGetLastError(&code, nullptr, &size));
        std::vector<char> text(size);
        __Check(kLastError, ZVGetLastError(&code, text.data(), &size));
    }

    void __Open(THREAD_STATE& state) {
        static const ZV_ACCESS_MODE accesses[] = {ZV_ACCESS_EXCLUSIVE, ZV_ACCESS_CONTROL, ZV_ACCESS_READONLY};
        ZV_DEV_HANDLE device = nullptr;
        if (state.Random() % 4 == 0) {
            __Check(kOpen, ZVOpenDeviceByIndex(uint32_t(state.Random() % (m_cameras.size() + 2)), &device));
        } else {
            const auto& key = m_keys[state.Random() % m_keys.size()];
            const ZV_OPEN_PARAM param{key.first.c_str(), key.second, accesses[state.Random() % 3]};
            __Check(kOpen, ZVOpenDevice(&param, &device));
        }
        __Keep(state, device);
    }

    // An opened device takes a slot; the one it held is closed.
    void __Keep(THREAD_STATE& state, ZV_DEV_HANDLE device) {
        if (!device) return;
        const ZV_DEV_HANDLE replaced = m_slots[state.Random() % kSlots].exchange(device);
        if (replaced) __Check(kClose, ZVCloseDevice(replaced));
    }

    // Half the closes leave the closed handle in its slot, for the others to use stale.
    void __Close(THREAD_STATE& state) {
        std::atomic<ZV_DEV_HANDLE>& slot = m_slots[state.Random() % kSlots];
        const ZV_DEV_HANDLE device = state.Random() % 2 ? slot.exchange(nullptr) : slot.load();
        __Check(kClose, ZVCloseDevice(device));
    }

    void __FeatureQuery(THREAD_STATE& state) {
        const ZV_DEV_HANDLE device = __Device(state);
        const ZV_FEATURE_ID feature = __Feature(state);
        bool answer = false;
        __Check(kFeatureQuery, ZVIsImplemented(device, feature, &answer));
        __Check(kFeatureQuery, ZVIsReadable(device, feature, &answer));
        __Check(kFeatureQuery, ZVIsWritable(device, feature, &answer));
        char name[64];
        size_t size = state.Random() % 2 ? sizeof(name) : 2;
        __Check(kFeatureQuery, ZVGetFeatureName(device, feature, name, &size));
        ZV_INT_RANGE intRange;
        ZV_FLOAT_RANGE floatRange;
        __Check(kFeatureQuery, ZVGetIntRange(device, feature, &intRange));
        __Check(kFeatureQuery, ZVGetFloatRange(device, feature, &floatRange));
    }

    // Each getter of the feature's type, the variable-sized ones with a size asked first.
    void __FeatureGet(THREAD_STATE& state, ZV_DEV_HANDLE device, ZV_FEATURE_ID feature) {
        int64_t number = 0;
        double real = 0;
        bool flag = false;
        size_t size = 0;
        switch (ZV_FEATURE_TYPE_OF(feature)) {
        case ZV_FEATURE_TYPE_INT: return __Check(kFeatureGet, ZVGetInt(device, feature, &number));
        case ZV_FEATURE_TYPE_FLOAT: return __Check(kFeatureGet, ZVGetFloat(device, feature, &real));
        case ZV_FEATURE_TYPE_BOOL: return __Check(kFeatureGet, ZVGetBool(device, feature, &flag));
        case ZV_FEATURE_TYPE_ENUM: {
            uint32_t entries = 0;
            __Check(kFeatureGet, ZVGetEnum(device, feature, &number));
            __Check(kFeatureGet, ZVGetEnumEntryNums(device, feature, &entries));
            __Check(kFeatureGet, ZVGetEnumDescription(device, feature, nullptr, &size));
            std::vector<ZV_ENUM_DESCRIPTION> descriptions(size / sizeof(ZV_ENUM_DESCRIPTION) + 1);
            size = (descriptions.size() - state.Random() % 2) * sizeof(ZV_ENUM_DESCRIPTION);
            return __Check(kFeatureGet, ZVGetEnumDescription(device, feature, descriptions.data(), &size));
        }
        case ZV_FEATURE_TYPE_STRING: {
            __Check(kFeatureGet, ZVGetStringLength(device, feature, &size));
            __Check(kFeatureGet, ZVGetStringMaxLength(device, feature, &size));
            __Check(kFeatureGet, ZVGetString(device, feature, nullptr, &size));
            std::vector<char> text(size + 1);
            size = text.size() - state.Random() % 2;
            return __Check(kFeatureGet, ZVGetString(device, feature, text.data(), &size));
        }
        case ZV_FEATURE_TYPE_BUFFER: {
            __Check(kFeatureGet, ZVGetBufferLength(device, feature, &size));
            __Check(kFeatureGet, ZVGetBuffer(device, feature, nullptr, &size));
            std::vector<uint8_t> data(size + 1);
            size = data.size() - state.Random() % 2;
            return __Check(kFeatureGet, ZVGetBuffer(device, feature, data.data(), &size));
        }
        default: return;
        }
    }

    // A new frame size, exposure or gain, or any feature written back as it reads.
    void __FeatureSet(THREAD_STATE& state) {
        const ZV_DEV_HANDLE device = __Device(state);
        switch (state.Random() % 5) {
        case 0: return __Check(kFeatureSet, ZVSetInt(device, ZV_FEATURE_Width, state.Random() % 2 ? 320 : 640));
        case 1: return __Check(kFeatureSet, ZVSetInt(device, ZV_FEATURE_Height, state.Random() % 2 ? 240 : 480));
        case 2: return __Check(kFeatureSet, ZVSetFloat(device, ZV_FEATURE_ExposureTime, 100.0 + state.Random() % 5000));
        case 3: return __Check(kFeatureSet, ZVSetFloat(device, ZV_FEATURE_Gain, double(state.Random() % 10)));
        default: return __WriteBack(device, __Feature(state));
        }
    }

    void __WriteBack(ZV_DEV_HANDLE device, ZV_FEATURE_ID feature) {
        int64_t number = 0;
        double real = 0;
        bool flag = false;
        switch (ZV_FEATURE_TYPE_OF(feature)) {
        case ZV_FEATURE_TYPE_INT:
            if (ZVGetInt(device, feature, &number) == ZV_STATUS_SUCCESS)
                __Check(kFeatureSet, ZVSetInt(device, feature, number));
            return;
        case ZV_FEATURE_TYPE_FLOAT:
            if (ZVGetFloat(device, feature, &real) == ZV_STATUS_SUCCESS)
                __Check(kFeatureSet, ZVSetFloat(device, feature, real));
            return;
        case ZV_FEATURE_TYPE_ENUM:
            if (ZVGetEnum(device, feature, &number) == ZV_STATUS_SUCCESS)
                __Check(kFeatureSet, ZVSetEnum(device, feature, number));
            return;
        case ZV_FEATURE_TYPE_BOOL:
            if (ZVGetBool(device, feature, &flag) == ZV_STATUS_SUCCESS)
                __Check(kFeatureSet, ZVSetBool(device, feature, flag));
            return;
        case ZV_FEATURE_TYPE_STRING: {
            char text[256];
            size_t size = sizeof(text);
            if (ZVGetString(device, feature, text, &size) == ZV_STATUS_SUCCESS)
                __Check(kFeatureSet, ZVSetString(device, feature, text));
            return;
        }
        case ZV_FEATURE_TYPE_BUFFER: {
            std::vector<uint8_t> data(4096);
            size_t size = data.size();
            if (ZVGetBuffer(device, feature, data.data(), &size) == ZV_STATUS_SUCCESS)
                __Check(kFeatureSet, ZVSetBuffer(device, feature, data.data(), size));
            return;
        }
        default: return;
        }
    }

    // Commands other than the acquisition's own, which have kinds of their own.
    void __Command(THREAD_STATE& state) {
        static const ZV_FEATURE_ID commands[] = {ZV_FEATURE_TriggerSoftware, ZV_FEATURE_TransferStart,
                                                 ZV_FEATURE_UserSetLoad, ZV_FEATURE_UserSetSave};
        __Check(kCommand, ZVSendCommand(__Device(state), commands[state.Random() % 4]));
    }

    void __CaptureCallback(THREAD_STATE& state) {
        const ZV_DEV_HANDLE device = __Device(state);
        if (state.Random() % 2) return __Check(kCaptureCallback, ZVUnregisterCaptureCallback(device));
        __Check(kCaptureCallback, ZVRegisterCaptureCallback(device, &__CallbackData(state, device), OnFrame));
    }

    void __OfflineCallback(THREAD_STATE& state) {
        if (!state.Registered.empty() && state.Random() % 2) return __Unregister(state, kOfflineCallback);
        const ZV_DEV_HANDLE device = __Device(state);
        ZV_EVENT_CALLBACK_HANDLE handle = nullptr;
        const ZV_STATUS status =
            ZVRegisterDeviceOfflineCallback(device, &__CallbackData(state, device), OnOffline, &handle);
        __Check(kOfflineCallback, status);
        if (status == ZV_STATUS_SUCCESS) state.Registered.push_back({device, 0, handle});
    }

    void __FeatureCallback(THREAD_STATE& state) {
        if (!state.Registered.empty() && state.Random() % 2) return __Unregister(state, kFeatureCallback);
        const ZV_DEV_HANDLE device = __Device(state);
        const ZV_FEATURE_ID feature = kWatched[state.Random() % 3];
        ZV_FEATURE_CALLBACK_HANDLE handle = nullptr;
        const ZV_STATUS status =
            ZVRegisterFeatureCallback(device, &__CallbackData(state, device), OnFeature, feature, &handle);
        __Check(kFeatureCallback, status);
        if (status == ZV_STATUS_SUCCESS) state.Registered.push_back({device, feature, handle});
    }

    // Data of one closing callback's own, so that no callback of another device closes what it names.
    CALLBACK_DATA& __ClosingCallbackData(ZV_DEV_HANDLE device) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closingData.emplace_back();
        m_closingData.back().Device = device;
        return m_closingData.back();
    }

    // One of the thread's registrations of the kind, if it has one.
    void __Unregister(THREAD_STATE& state, KIND kind) {
        for (auto entry = state.Registered.begin(); entry != state.Registered.end(); ++entry) {
            if ((entry->Feature == 0) != (kind == kOfflineCallback)) continue;
            const ZV_STATUS status = entry->Feature ? ZVUnregisterFeatureCallback(entry->Device, entry->Feature, entry->Handle)
                                                    : ZVUnregisterDeviceOfflineCallback(entry->Device, entry->Handle);
            __Check(kind, status);
            state.Registered.erase(entry);
            return;
        }
    }

    // Into the largest buffer, or into the smallest with its size told.
    void __Poll(THREAD_STATE& state) {
        static const uint32_t timeouts[] = {0, 10, 30};
        const bool small = state.Random() % 2;
        ZV_FRAME_DATA frame{};
        frame.pImageBuffer = small ? state.SmallImage.data() : state.Image.data();
        frame.reserved = small ? int32_t(kSmallImageBytes) : 0;
        const ZV_STATUS status = ZVGetImage(__Device(state), &frame, timeouts[state.Random() % 3]);
        __Check(kPoll, status);
        const size_t limit = small ? kSmallImageBytes : kImageBytes;
        if ((status == ZV_STATUS_SUCCESS || status == ZV_STATUS_ERROR) && size_t(frame.imageSize) > limit)
            __Fault(kPoll, status, "a frame larger than the buffer");
    }

    // A capture callback or a Gain callback that closes its own device or another slot's; a Gain
    // callback is fired at once by a write on this thread.
    void __CallbackClose(THREAD_STATE& state) {
        const ZV_DEV_HANDLE device = __Device(state);
        CALLBACK_DATA& data = __ClosingCallbackData(device);
        const bool own = state.Random() % 2 || !kClosesOtherDevicesInside;
        data.CloseInside = own ? device : m_slots[state.Random() % kSlots].load();
        if (state.Random() % 2) return __Check(kCallbackClose, ZVRegisterCaptureCallback(device, &data, OnFrame));
        ZV_FEATURE_CALLBACK_HANDLE handle = nullptr;
        const ZV_STATUS status = ZVRegisterFeatureCallback(device, &data, OnFeature, ZV_FEATURE_Gain, &handle);
        __Check(kCallbackClose, status);
        if (status != ZV_STATUS_SUCCESS) return;
        state.Registered.push_back({device, ZV_FEATURE_Gain, handle});
        __Check(kCallbackClose, ZVSetFloat(device, ZV_FEATURE_Gain, double(state.Random() % 10)));
    }

    // A restart at the other size, which pollers with the smaller buffer cannot take.
    void __Resize(THREAD_STATE& state) {
        const ZV_DEV_HANDLE device = __Device(state);
        const bool large = state.Random() % 2;
        __Check(kResize, ZVSendCommand(device, ZV_FEATURE_AcquisitionStop));
        __Check(kResize, ZVSetInt(device, ZV_FEATURE_Width, large ? 640 : 320));
        __Check(kResize, ZVSetInt(device, ZV_FEATURE_Height, large ? 480 : 240));
        __Check(kResize, ZVSendCommand(device, ZV_FEATURE_AcquisitionStart));
    }

    // The library closed, initialised and listed again, as a program that restarts its camera
    // part does; forks of other threads meet its loading and unloading of the producers.
    void __LibCycle(THREAD_STATE& state) {
        uint32_t count = 0;
        __CloseLib(state);
        __Check(kLibCycle, ZVInitLib());
        __Check(kLibCycle, ZVUpdateDeviceList(&count, 100));
    }

    void __Events(THREAD_STATE& state) {
        const ZV_DEV_HANDLE device = __Device(state);
        uint32_t events = 0;
        __Check(kEvents, ZVGetEventNumInQueue(device, &events));
        __Check(kEvents, ZVFlushEvent(device));
    }

    void __Port(THREAD_STATE& state) {
        const ZV_DEV_HANDLE device = __Device(state);
        uint8_t data[64];
        size_t size = 1 + state.Random() % sizeof(data);
        __Check(kPort, ZVReadRemoteDevicePort(device, (state.Random() % 64) * 4, data, &size));
        char ip[32], mask[32], gateway[32];
        size_t ipSize = sizeof(ip), maskSize = sizeof(mask), gatewaySize = sizeof(gateway);
        __Check(kPort, ZVGetDevicePersistentIpAddress(device, ip, &ipSize, mask, &maskSize, gateway, &gatewaySize));
    }

    // Each thread exports into a file of its own and imports it again, possibly into another camera.
    void __SettingsFile(THREAD_STATE& state) {
        const std::string path = m_folder + "/storm" + std::to_string(state.Index) + ".txt";
        __Check(kSettingsFile, ZVExportConfigFile(__Device(state), path.c_str()));
        __Check(kSettingsFile, ZVImportConfigFile(__Device(state), path.c_str(), state.Random() % 2));
    }

    // The child calls exit at once, as textbooks write it, while the parent's cameras stream.
    void __Fork() {
        ++m_calls[kFork];
        const pid_t child = fork();
        if (child == 0) exit(kChildStatus);
        if (child < 0) return;  // the system has no process to spare
        int status = 0;
        const Clock::time_point deadline = Clock::now() + kChildEnd;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                return __Fault(kFork, 0, "a forked child's exit hangs");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != kChildStatus)
            __Fault(kFork, status, "a forked child ended with another wait status");
    }

    // Too short to hear every camera: the lists it leaves empty send the opens meanwhile to an
    // update of their own, beside the next one of this kind.
    void __ShortUpdate(THREAD_STATE& state) {
        uint32_t count = 0;
        const uint32_t timeoutMs = uint32_t(state.Random() % 51);
        __Check(kShortUpdate, state.Random() % 2 ? ZVUpdateAllDeviceList(&count, timeoutMs)
                                                 : ZVUpdateDeviceList(&count, timeoutMs));
    }

    // Any camera by its serial number, as a program that keeps a camera's serial opens it.
    void __SerialOpen(THREAD_STATE& state) {
        const SIM_CAMERA& camera = __Camera(state);
        if (camera.Serial.empty()) return;
        ZV_DEV_HANDLE device = nullptr;
        const ZV_OPEN_PARAM param{camera.Serial.c_str(), ZV_OPEN_SN, ZV_ACCESS_CONTROL};
        __Check(kSerialOpen, ZVOpenDevice(&param, &device));
        __Keep(state, device);
    }

    // The camera is reached and then given up again: its open never succeeds.
    void __FailingOpen() {
        ZV_DEV_HANDLE device = nullptr;
        const ZV_OPEN_PARAM param{m_failingSerial.c_str(), ZV_OPEN_SN, ZV_ACCESS_CONTROL};
        const ZV_STATUS status = ZVOpenDevice(&param, &device);
        __Check(kFailingOpen, status);
        if (status == ZV_STATUS_SUCCESS) {
            __Fault(kFailingOpen, status, "a camera without a stream channel opened");
            __Check(kClose, ZVCloseDevice(device));
        }
    }

    // The status is one the header allows and, on a failure, the thread's last error.
    void __Check(KIND kind, ZV_STATUS status) {
        ++m_calls[kind];
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_seen[kind][status];
        }
        if (!IsAllowed(status)) return __Fault(kind, status, "a status the header does not allow");
        if (IsOpening(kind) && status == kProducerInUse)
            return __Fault(kind, status, "a camera open already, told by the producer's status in place of the library's: " +
                                             __LastErrorText());
        // ZVGetLastError keeps the failure it reports.
        if (status == ZV_STATUS_SUCCESS || kind == kLastError) return;
        int32_t code = 0;
        size_t size = 0;
        if (ZVGetLastError(&code, nullptr, &size) != ZV_STATUS_SUCCESS || code != status)
            __Fault(kind, status, "the last error holds " + std::to_string(code));
    }

    static std::string __LastErrorText() {
        int32_t code = 0;
        char text[512] = {};
        size_t size = sizeof(text);
        ZVGetLastError(&code, text, &size);
        return text;
    }

    void __Fault(KIND kind, ZV_STATUS status, const std::string& what) {
        ++m_faultCount;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_faults.size() < kFaultsKept)
            m_faults.push_back(std::string(kKindNames[kind]) + " " + std::to_string(status) + ": " + what);
    }

    const std::vector<SIM_CAMERA>& m_cameras;
    const std::string m_failingSerial;
    const std::string m_folder;
    const uint64_t m_seed;
    const size_t m_threads;
    std::array<unsigned, kKindCount> m_weights{};
    std::vector<std::pair<std::string, ZV_OPEN_MODE>> m_keys;
    std::array<std::atomic<ZV_DEV_HANDLE>, kSlots> m_slots{};
    std::vector<BUSY> m_busy;
    std::vector<CALLBACK_DATA> m_callbackData;
    std::deque<CALLBACK_DATA> m_closingData;
    Clock::time_point m_begin, m_end;
    std::array<std::atomic<uint64_t>, kKindCount> m_calls{};
    std::atomic<uint64_t> m_faultCount{0};
    mutable std::mutex m_lock;
    std::array<std::map<ZV_STATUS, uint64_t>, kKindCount> m_seen;
    std::vector<std::string> m_faults;
};

// A USB3 Vision camera that lists but has no stream channel, so that every open of it fails after
// the producer opened it; there from after the first listing of a seed to its end.
class CFailingCamera {
public:
    CFailingCamera() : m_serial("U3VBAD" + std::to_string(getpid())) {
        ZvSim::CAMERA_IDENTITY identity;
        identity.SerialNumber = m_serial;
        identity.SensorWidth = CSimulatedCameras::kSensorWidth;
        identity.SensorHeight = CSimulatedCameras::kSensorHeight;
        m_camera = ZvSim::U3VAddCamera(identity);
        ZvSim::U3V_BOOTSTRAP bootstrap = m_camera->Bootstrap();
        bootstrap.NumStreamChannels = 0;
        m_camera->SetBootstrap(bootstrap);
    }
    ~CFailingCamera() { ZvSim::U3VRemoveCamera(m_camera); }
    CFailingCamera(const CFailingCamera&) = delete;
    CFailingCamera& operator=(const CFailingCamera&) = delete;
    const std::string& Serial() const { return m_serial; }

private:
    const std::string m_serial;
    std::shared_ptr<ZvSim::CU3VSimDevice> m_camera;
};

std::set<KIND> SkippedKinds() {
    std::set<KIND> skipped;
    if (!kForksChildren) skipped.insert(kFork);
    std::stringstream names(EnvText("ZV_STORM_SKIP"));
    std::string name;
    while (std::getline(names, name, ',')) {
        size_t kind = 0;
        while (kind < kKindCount && name != kKindNames[kind]) ++kind;
        if (kind == kKindCount) ADD_FAILURE() << "ZV_STORM_SKIP: no call kind " << name;
        skipped.insert(KIND(kind));
    }
    return skipped;
}

std::vector<uint64_t> Seeds() {
    const std::string seed = EnvText("ZV_STORM_SEED");
    if (seed.empty()) return std::vector<uint64_t>(std::begin(kSeeds), std::end(kSeeds));
    if (seed == "random") return {std::random_device()()};
    return {std::stoull(seed)};
}

TEST(CApiStorm, EveryStatusIsOneTheHeaderAllows) {
    CSimulatedCameras cameras({ZV_DEVICE_CLASS_U3V, ZV_DEVICE_CLASS_USB2, ZV_DEVICE_CLASS_GEV});
    if (!cameras.Has(ZV_DEVICE_CLASS_GEV)) printf("no network namespace: the storm runs without a GigE camera\n");
    if (cameras.Has(ZV_DEVICE_CLASS_GEV)) {
        EXPECT_EQ("ok", cameras.GigECommand("0 stream-loss 0.05"));
    }
    const std::set<KIND> skipped = SkippedKinds();
    const double seconds = EnvNumber("ZV_STORM_SECONDS", kSecondsPerSeed);
    const size_t threads = size_t(EnvNumber("ZV_STORM_THREADS", double(kThreads)));
    cameras.Run([&] {
        for (uint64_t seed : Seeds()) {
            ASSERT_TRUE(cameras.InitAndList());
            // Frames small enough for the sanitizers to keep up.
            for (const SIM_CAMERA& camera : cameras.Cameras())
                EXPECT_EQ(ZV_STATUS_SUCCESS, ZVCloseDevice(CSimulatedCameras::Open(camera, 320, 240)));
            const CFailingCamera failing;
            CStorm storm(cameras.Cameras(), failing.Serial(), cameras.Folder(), seed, threads, skipped);
            storm.Run(seconds);
            printf("%s", storm.Summary().c_str());
            for (const std::string& fault : storm.Faults()) ADD_FAILURE() << "seed " << seed << ": " << fault;
        }
    });
}

}  // namespace
