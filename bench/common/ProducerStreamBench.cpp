// Streams Mono8 frames from a simulated camera (frame-rate limit off) through a producer's exported
// GenTL functions for a fixed time per frame size, and measures memcpy of the same size in the same
// run. Prints frames/s, GB/s, the ratio to memcpy, lost frames, heap allocations per frame and
// resident memory. Each camera family's program gives its producer (ZV_CTI_PATH) and its camera.
#include "ProducerStreamBench.h"

#include "AllocationCount.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gentl/GenTL.h"
#include "sim/SimCameraRegisters.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 5.0;
constexpr size_t kBuffers = 8;
constexpr uint64_t kSteadyFrames = 10000;

// How long a stream runs: frames before the measurement, then at least this long and this many.
struct STREAM_PLAN {
    uint64_t WarmUp = 100;
    double Seconds = kSeconds;
    uint64_t SteadyFrames = kSteadyFrames;
};

struct API {
#define ZV_BENCH_POINTER(name, args) P##name name = nullptr;
    ZV_GENTL_FUNCTIONS(ZV_BENCH_POINTER)
#undef ZV_BENCH_POINTER
};

API g_api;

void Check(GC_ERROR status, const char* what) {
    if (status == GC_ERR_SUCCESS) return;
    std::fprintf(stderr, "%s failed: %d\n", what, status);
    std::exit(1);
}

void Load() {
    void* library = dlopen(ZV_CTI_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(1);
    }
#define ZV_BENCH_RESOLVE(name, args) g_api.name = reinterpret_cast<P##name>(dlsym(library, #name));
    ZV_GENTL_FUNCTIONS(ZV_BENCH_RESOLVE)
#undef ZV_BENCH_RESOLVE
}

long ResidentKiB() {
    long pages = 0;
    long resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One source frame copied into targets in turn: into one target (which may stay in cache), or
// into as many targets as the stream has buffers, the way the camera fills them.
double MemcpyGBps(size_t size, size_t targets) {
    std::vector<uint8_t> source(size, 1);
    std::vector<std::vector<uint8_t>> target(targets, std::vector<uint8_t>(size, 2));
    uint64_t copies = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        source[0] = static_cast<uint8_t>(copies);
        std::memcpy(target[copies % targets].data(), source.data(), size);
        ++copies;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < kSeconds);
    if (target[(copies - 1) % targets][0] != static_cast<uint8_t>(copies - 1)) std::abort();
    return static_cast<double>(copies) * size / elapsed / 1e9;
}

struct STREAM_RESULT {
    uint64_t frames;
    double seconds;
    uint64_t counterGaps;
    uint64_t incomplete;
    uint64_t lostByProducer;
    double allocationsPerFrame;
    long residentAfterWarmUpKiB;
    long residentAfterSteadyKiB;
    double cpuSeconds;  // the whole process's, user and system
};

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class CBenchCamera {
public:
    CBenchCamera(const STREAM_BENCH_FAMILY& family, uint32_t width, uint32_t height) {
        ZvSim::CAMERA_IDENTITY identity;
        identity.SerialNumber = "BENCH" + std::to_string(getpid());
        identity.SensorWidth = width;
        identity.SensorHeight = height;
        m_camera = family.AddCamera(identity);
        Check(g_api.GCInitLib(), "GCInitLib");
        Check(g_api.TLOpen(&m_tl), "TLOpen");
        Check(g_api.TLUpdateInterfaceList(m_tl, nullptr, 0), "TLUpdateInterfaceList");
        Check(g_api.TLOpenInterface(m_tl, family.InterfaceID, &m_if), "TLOpenInterface");
        Check(g_api.IFUpdateDeviceList(m_if, nullptr, 1000), "IFUpdateDeviceList");
        char id[256] = {};
        size_t size = sizeof(id);
        Check(g_api.IFGetDeviceID(m_if, 0, id, &size), "IFGetDeviceID");
        Check(g_api.IFOpenDevice(m_if, id, DEVICE_ACCESS_CONTROL, &m_dev), "IFOpenDevice");
        Check(g_api.DevGetPort(m_dev, &m_port), "DevGetPort");
        Write(ZvSim::Reg::WIDTH, width);
        Write(ZvSim::Reg::HEIGHT, height);
        Write(ZvSim::Reg::PIXEL_FORMAT, ZvSim::PIXEL_MONO8);
        Write(ZvSim::Reg::ACQUISITION_FRAME_RATE_ENABLE, 0);
    }
    // The camera leaves the simulator after the producer has let go of it.
    ~CBenchCamera() { g_api.GCCloseLib(); }

    void Write(uint32_t offset, uint32_t value) {
        size_t size = sizeof(value);
        Check(g_api.GCWritePort(m_port, ZvSim::CSimCamera::FEATURE_BASE + offset, &value, &size), "GCWritePort");
    }

    STREAM_RESULT Stream(size_t frameSize, const STREAM_PLAN& plan = STREAM_PLAN()) {
        DS_HANDLE stream = nullptr;
        Check(g_api.DevOpenDataStream(m_dev, "DataStream0", &stream), "DevOpenDataStream");
        EVENT_HANDLE event = nullptr;
        Check(g_api.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), "GCRegisterEvent");
        std::vector<std::vector<uint8_t>> memory(kBuffers, std::vector<uint8_t>(frameSize));
        for (auto& block : memory) {
            BUFFER_HANDLE buffer = nullptr;
            Check(g_api.DSAnnounceBuffer(stream, block.data(), frameSize, nullptr, &buffer), "DSAnnounceBuffer");
        }
        Check(g_api.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), "DSFlushQueue");
        Check(g_api.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), "DSStartAcquisition");
        Write(ZvSim::Reg::ACQUISITION_START, 1);

        STREAM_RESULT result{};
        uint32_t previousCounter = 0;
        uint64_t allocationsAtWarmUp = 0;
        const uint64_t warmUp = plan.WarmUp;
        double cpuAtWarmUp = 0;
        Clock::time_point start;
        double elapsed = 0;
        for (uint64_t frame = 0;; ++frame) {
            if (frame == warmUp) {
                start = Clock::now();
                cpuAtWarmUp = ProcessCpuSeconds();
                result.residentAfterWarmUpKiB = ResidentKiB();
                allocationsAtWarmUp = ZvBench::Allocations();
            }
            if (frame == warmUp + plan.SteadyFrames) {
                result.residentAfterSteadyKiB = ResidentKiB();
                result.allocationsPerFrame =
                    static_cast<double>(ZvBench::Allocations() - allocationsAtWarmUp) / plan.SteadyFrames;
            }
            void* data[2] = {};
            size_t size = sizeof(data);
            Check(g_api.EventGetData(event, data, &size, 5000), "EventGetData");
            bool8_t incomplete = 0;
            size = sizeof(incomplete);
            Check(g_api.DSGetBufferInfo(stream, data[0], BUFFER_INFO_IS_INCOMPLETE, nullptr, &incomplete, &size),
                  "DSGetBufferInfo");
            void* base = nullptr;
            size = sizeof(base);
            Check(g_api.DSGetBufferInfo(stream, data[0], BUFFER_INFO_BASE, nullptr, &base, &size), "DSGetBufferInfo");
            uint32_t counter = 0;
            std::memcpy(&counter, base, sizeof(counter));
            if (frame > 0 && counter != previousCounter + 1) ++result.counterGaps;
            previousCounter = counter;
            result.incomplete += incomplete;
            Check(g_api.DSQueueBuffer(stream, data[0]), "DSQueueBuffer");
            if (frame >= warmUp) {
                elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                result.frames = frame - warmUp + 1;
                if (elapsed >= plan.Seconds && frame >= warmUp + plan.SteadyFrames) break;
            }
        }
        result.seconds = elapsed;
        result.cpuSeconds = ProcessCpuSeconds() - cpuAtWarmUp;
        uint64_t lost = 0;
        size_t size = sizeof(lost);
        Check(g_api.DSGetInfo(stream, STREAM_INFO_NUM_UNDERRUN, nullptr, &lost, &size), "DSGetInfo");
        result.lostByProducer = lost;
        Write(ZvSim::Reg::ACQUISITION_STOP, 1);
        Check(g_api.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), "DSStopAcquisition");
        Check(g_api.DSClose(stream), "DSClose");
        return result;
    }

private:
    std::shared_ptr<void> m_camera;
    TL_HANDLE m_tl = nullptr;
    IF_HANDLE m_if = nullptr;
    DEV_HANDLE m_dev = nullptr;
    PORT_HANDLE m_port = nullptr;
};

STREAM_RESULT StreamOnce(const STREAM_BENCH_FAMILY& family, uint32_t width, uint32_t height, const STREAM_PLAN& plan);

void Run(const STREAM_BENCH_FAMILY& family, uint32_t width, uint32_t height) {
    const size_t frameSize = size_t{width} * height;
    const STREAM_RESULT result = StreamOnce(family, width, height, STREAM_PLAN());
    const double fps = result.frames / result.seconds;
    const double streamGBps = fps * frameSize / 1e9;
    const double memcpyGBps = MemcpyGBps(frameSize, kBuffers);
    const double memcpyOneTargetGBps = MemcpyGBps(frameSize, 1);
    std::printf("%ux%u Mono8 (%zu bytes)\n", width, height, frameSize);
    std::printf("  stream : %" PRIu64 " frames in %.2f s = %.1f frames/s, %.2f GB/s\n", result.frames,
                result.seconds, fps, streamGBps);
    std::printf("  memcpy : %.2f GB/s (%.1f frames/s) into %zu targets in turn\n", memcpyGBps,
                memcpyGBps * 1e9 / frameSize, kBuffers);
    std::printf("  memcpy : %.2f GB/s into one target\n", memcpyOneTargetGBps);
    std::printf("  ratio  : %.2f of memcpy bandwidth into %zu targets, %.2f into one\n", streamGBps / memcpyGBps,
                kBuffers, streamGBps / memcpyOneTargetGBps);
    std::printf("  lost   : %" PRIu64 " counter gaps, %" PRIu64 " incomplete, %" PRIu64 " lost by the producer\n",
                result.counterGaps, result.incomplete, result.lostByProducer);
    std::printf("  heap   : %.3f allocations per frame over %" PRIu64 " frames (whole process)\n",
                result.allocationsPerFrame, kSteadyFrames);
    std::printf("  memory : resident %ld KiB after warm-up, %ld KiB after %" PRIu64 " more frames\n",
                result.residentAfterWarmUpKiB, result.residentAfterSteadyKiB, kSteadyFrames);
}

STREAM_RESULT StreamOnce(const STREAM_BENCH_FAMILY& family, uint32_t width, uint32_t height, const STREAM_PLAN& plan) {
    CBenchCamera camera(family, width, height);
    return camera.Stream(size_t{width} * height, plan);
}

}  // namespace

int RunProducerStreamComparison(const STREAM_BENCH_FAMILY& reference, const STREAM_BENCH_FAMILY& candidate,
                                double seconds) {
    Load();
    const STREAM_PLAN plan{10, seconds, 1};
    const STREAM_BENCH_FAMILY* families[] = {&reference, &candidate};
    double cpuPerFrame[2] = {};
    double framesPerSecond[2] = {};
    std::printf("2048x2048 Mono8, %zu buffers, %.0f s each\n", kBuffers, seconds);
    for (int i = 0; i < 2; ++i) {
        const STREAM_RESULT result = StreamOnce(*families[i], 2048, 2048, plan);
        framesPerSecond[i] = result.frames / result.seconds;
        cpuPerFrame[i] = result.cpuSeconds / result.frames * 1e3;
        std::printf("  %-10s: %" PRIu64 " frames in %.2f s = %.2f frames/s, %.2f ms CPU per frame (process), "
                    "%" PRIu64 " incomplete, %" PRIu64 " counter gaps\n",
                    families[i]->Name, result.frames, result.seconds, framesPerSecond[i], cpuPerFrame[i],
                    result.incomplete, result.counterGaps);
    }
    std::printf("  ratio     : %s/%s %.3f of the frame rate, %.1f times the CPU per frame\n", candidate.Name,
                reference.Name, framesPerSecond[1] / framesPerSecond[0], cpuPerFrame[1] / cpuPerFrame[0]);
    return 0;
}

int RunProducerStreamBench(const STREAM_BENCH_FAMILY& family) {
    Load();
    Run(family, 2048, 2048);
    Run(family, 5472, 3648);
    return 0;
}
