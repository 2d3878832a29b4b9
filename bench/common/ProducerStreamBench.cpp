// Streams Mono8 frames from a simulated camera (frame-rate limit off) through a producer's exported
// GenTL functions per frame size, in rounds alternating with memcpy of the same size, and prints
// frames/s, GB/s, the medians of each round's stream-to-memcpy ratio, lost frames, heap allocations
// per frame and resident memory. Each camera family's program gives its producer (ZV_CTI_PATH) and
// its camera.
#include "ProducerStreamBench.h"

#include "AllocationCount.h"
#include "ProcessCpu.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "MemcpyAnchor.h"

#include "gentl/GenTL.h"
#include "sim/SimCameraRegisters.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 2.0;  // per side and round
constexpr int kRounds = 5;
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
                cpuAtWarmUp = ZvBench::ProcessCpuSeconds();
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
        result.cpuSeconds = ZvBench::ProcessCpuSeconds() - cpuAtWarmUp;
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

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One round of each side, the other side first in odd rounds, so that a busy machine weighs on both.
template <class First, class Second>
void AlternateRound(int round, First first, Second second) {
    if (round % 2 == 0) {
        first();
        second();
    } else {
        second();
        first();
    }
}

void AddLosses(STREAM_RESULT& total, const STREAM_RESULT& round) {
    total.counterGaps += round.counterGaps;
    total.incomplete += round.incomplete;
    total.lostByProducer += round.lostByProducer;
}

void Run(const STREAM_BENCH_FAMILY& family, uint32_t width, uint32_t height) {
    const size_t frameSize = size_t{width} * height;
    ZvBench::CMemcpyAnchor intoBuffers(frameSize, kBuffers);
    ZvBench::CMemcpyAnchor intoOne(frameSize, 1);
    CBenchCamera camera(family, width, height);
    // Heap and resident memory over a long steady stretch of its own.
    STREAM_RESULT losses = camera.Stream(frameSize, STREAM_PLAN{100, 0, kSteadyFrames});
    const STREAM_RESULT steady = losses;
    std::vector<double> streamGBps, memcpyGBps, memcpyOneGBps, ratio, ratioOne;
    for (int round = 0; round < kRounds; ++round) {
        STREAM_RESULT result{};
        double many = 0, one = 0;
        AlternateRound(
            round, [&] { result = camera.Stream(frameSize, STREAM_PLAN{100, kSeconds, 1}); },
            [&] {
                many = intoBuffers.GBps(kSeconds);
                one = intoOne.GBps(kSeconds);
            });
        AddLosses(losses, result);
        const double gbps = result.frames / result.seconds * frameSize / 1e9;
        streamGBps.push_back(gbps);
        memcpyGBps.push_back(many);
        memcpyOneGBps.push_back(one);
        ratio.push_back(gbps / many);
        ratioOne.push_back(gbps / one);
    }
    std::printf("%ux%u Mono8 (%zu bytes), %d alternating rounds of %.0f s per side, medians\n", width, height,
                frameSize, kRounds, kSeconds);
    std::printf("  stream : %.1f frames/s, %.2f GB/s\n", Median(streamGBps) * 1e9 / frameSize, Median(streamGBps));
    std::printf("  memcpy : %.2f GB/s (%.1f frames/s) into %zu targets in turn, %.2f GB/s into one\n",
                Median(memcpyGBps), Median(memcpyGBps) * 1e9 / frameSize, kBuffers, Median(memcpyOneGBps));
    std::printf("  ratio  : %.2f of memcpy bandwidth into %zu targets, %.2f into one (paired in each round:", Median(ratio),
                kBuffers, Median(ratioOne));
    for (const double r : ratio) std::printf(" %.2f", r);
    std::printf(")\n");
    std::printf("  lost   : %" PRIu64 " counter gaps, %" PRIu64 " incomplete, %" PRIu64 " lost by the producer\n",
                losses.counterGaps, losses.incomplete, losses.lostByProducer);
    std::printf("  heap   : %.3f allocations per frame over %" PRIu64 " frames (whole process)\n",
                steady.allocationsPerFrame, kSteadyFrames);
    std::printf("  memory : resident %ld KiB after warm-up, %ld KiB after %" PRIu64 " more frames\n",
                steady.residentAfterWarmUpKiB, steady.residentAfterSteadyKiB, kSteadyFrames);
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
    std::vector<double> framesPerSecond[2], cpuPerFrame[2], rateRatio, cpuRatio;
    STREAM_RESULT losses[2] = {};
    std::printf("2048x2048 Mono8, %zu buffers, %d alternating rounds of %.0f s per side, medians\n", kBuffers,
                kRounds, seconds);
    for (int round = 0; round < kRounds; ++round) {
        STREAM_RESULT result[2] = {};
        const auto side = [&](int i) { return [&, i] { result[i] = StreamOnce(*families[i], 2048, 2048, plan); }; };
        AlternateRound(round, side(0), side(1));
        for (int i = 0; i < 2; ++i) {
            framesPerSecond[i].push_back(result[i].frames / result[i].seconds);
            cpuPerFrame[i].push_back(result[i].cpuSeconds / result[i].frames * 1e3);
            AddLosses(losses[i], result[i]);
        }
        rateRatio.push_back(framesPerSecond[1].back() / framesPerSecond[0].back());
        cpuRatio.push_back(cpuPerFrame[1].back() / cpuPerFrame[0].back());
    }
    for (int i = 0; i < 2; ++i) {
        std::printf("  %-10s: %.2f frames/s, %.2f ms CPU per frame (process), %" PRIu64 " incomplete, %" PRIu64
                    " counter gaps\n",
                    families[i]->Name, Median(framesPerSecond[i]), Median(cpuPerFrame[i]), losses[i].incomplete,
                    losses[i].counterGaps);
    }
    std::printf("  ratio     : %s/%s %.3f of the frame rate, %.1f times the CPU per frame (paired in each round)\n",
                candidate.Name, reference.Name, Median(rateRatio), Median(cpuRatio));
    return 0;
}

int RunProducerStreamBench(const STREAM_BENCH_FAMILY& family, int argc, char** argv) {
    const std::string description = std::string("Streams 2048x2048 and 5472x3648 Mono8 from a simulated ") + family.Name +
                                    " camera (no frame-rate limit)\nthrough the producer's GenTL exports, in " +
                                    std::to_string(kRounds) +
                                    " rounds alternating with memcpy of the same frames.\n"
                                    "Prints frames/s, GB/s, the medians of each round's stream-to-memcpy ratio, lost "
                                    "frames,\nheap allocations per frame and resident memory.\n";
    ZvBench::TakeNoArguments(argc, argv, {"", description.c_str()});
    Load();
    Run(family, 2048, 2048);
    Run(family, 5472, 3648);
    return 0;
}
