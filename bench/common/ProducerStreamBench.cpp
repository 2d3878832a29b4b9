// Streams Mono8 frames from a simulated camera (frame-rate limit off) through a producer's exported
// GenTL functions: first in free run at the link's pace, for the CPU a camera costs; then, with the
// link unpaced, per frame size in rounds alternating with memcpy of the same size, and prints
// frames/s, GB/s, the medians of each round's stream-to-memcpy ratio, lost frames, heap allocations
// per frame and resident memory. Each camera family's program gives its producer
// (ZV_CTI_PATH) and its camera.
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
#include "ReceivingPriority.h"
#include "SimulatedLinks.h"

#include "gentl/GenTL.h"
#include "sim/SimCameraRegisters.h"

namespace {

using Clock = std::chrono::steady_clock;
using ZvBench::Plan;
// Shared by the stream and the many-target memcpy, so that both cycle through the same amount of
// memory: at 2048x2048, 8 x 4 MiB = 32 MiB.
constexpr size_t kBuffers = 8;
constexpr uint64_t kSteadyFrames = 10000;

double SideSeconds() { return Plan(2.0, 0.3); }  // per side and round
int Rounds() { return Plan(5, 2); }
// The longest a steady stretch runs short of its frames: a slow producer ends the plan in time.
double SteadySecondsAtMost() { return Plan(20.0, 1.0); }
double PacedSeconds() { return Plan(10.0, 1.0); }

// How long a stream runs: frames before the measurement, then at least this long and this many,
// but never past the cap.
struct STREAM_PLAN {
    // Frames taken and queued again but left out of the rates, CPU and allocations; the loss
    // counts include them.
    uint64_t WarmUp;
    double Seconds;
    uint64_t SteadyFrames;
    // Counted from the end of the warm-up, as Seconds is. {100, 0, 10000, 20.0} ends at 10000
    // measured frames or at 20 s, whichever comes first; {100, 2.0, 1, 2.0} ends with the first
    // frame at or past 2 s.
    double MaxSeconds;
};



// One pointer per GenTL function, named after it, null until Load() has run. The same list expands
// here and in Load(), which keeps members and look-ups in step.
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

// The handle is not kept, so the producer stays loaded until the process ends. RTLD_LOCAL keeps
// its symbols out of the global look-up, hence dlsym on the handle itself.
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

// Takes the second field of statm, the resident pages; 0 stands for a failed read. With 4096-byte
// pages each counts 4 KiB, so 25000 pages give 100000 KiB.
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
    // Breaks in the frame counter, one per break however many frames are missing.
    uint64_t counterGaps;
    uint64_t incomplete;
    // The stream's underrun count, read once after the last frame, warm-up included.
    uint64_t lostByProducer;
    double allocationsPerFrame;  // over the measured frames
    long residentAfterWarmUpKiB;
    long residentAfterSteadyKiB;  // after the measured frames
    double cpuSeconds;  // the whole process's, user and system
    double consumerCpuSeconds;  // the thread's that takes the frames and queues them again
};

class CBenchCamera {
public:
    // Load() must have run. The camera is added before the producer is initialised and lists
    // devices, so that the search can find it; then the first device of the family's interface is
    // opened. Stream() relies on the size written here: in Mono8 a frame is width x height bytes.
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

    // Opens a stream of its own, runs it by the plan on the calling thread and closes it, so one
    // camera can stream many times in a row. frameSize must be the width times the height given to
    // the constructor, since each buffer is announced with exactly that size.
    STREAM_RESULT Stream(size_t frameSize, const STREAM_PLAN& plan) {
        DS_HANDLE stream = nullptr;
        Check(g_api.DevOpenDataStream(m_dev, "DataStream0", &stream), "DevOpenDataStream");
        EVENT_HANDLE event = nullptr;
        Check(g_api.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), "GCRegisterEvent");
        // Has to outlive the stream: DSClose below comes before the blocks are freed on return.
        // Filling them with zeros also touches their pages before the measurement.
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
        double consumerCpuAtWarmUp = 0;
        Clock::time_point start;
        double elapsed = 0;
        for (uint64_t frame = 0;; ++frame) {
            // The readings are taken before the wait for the first measured frame, so its time
            // counts. With 100 warm-up frames, frame 100 is the first measured and result.frames
            // becomes 100 - 100 + 1 = 1.
            if (frame == warmUp) {
                start = Clock::now();
                cpuAtWarmUp = ZvBench::ProcessCpuSeconds();
                consumerCpuAtWarmUp = ZvBench::ThreadCpuSeconds();
                result.residentAfterWarmUpKiB = ResidentKiB();
                allocationsAtWarmUp = ZvBench::Allocations();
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
            // Unsigned addition wraps, so 4294967295 followed by 0 is no gap; 5, 6, 9, 10 counts
            // one gap for two missing frames. The first frame has nothing to be compared with.
            if (frame > 0 && counter != previousCounter + 1) ++result.counterGaps;
            previousCounter = counter;
            result.incomplete += incomplete;
            // Only after the counter is read: once queued, the buffer may be filled with a later
            // frame.
            Check(g_api.DSQueueBuffer(stream, data[0]), "DSQueueBuffer");
            if (frame >= warmUp) {
                elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                result.frames = frame - warmUp + 1;
                // Tested only after a measured frame, so result.frames is at least 1 and can be
                // divided by.
                if ((elapsed >= plan.Seconds && result.frames >= plan.SteadyFrames) || elapsed >= plan.MaxSeconds) break;
            }
        }
        result.residentAfterSteadyKiB = ResidentKiB();
        result.allocationsPerFrame = static_cast<double>(ZvBench::Allocations() - allocationsAtWarmUp) / result.frames;
        result.seconds = elapsed;
        result.cpuSeconds = ZvBench::ProcessCpuSeconds() - cpuAtWarmUp;
        // The calling thread's share alone; taking it from cpuSeconds leaves the producer's
        // threads and the simulated camera.
        result.consumerCpuSeconds = ZvBench::ThreadCpuSeconds() - consumerCpuAtWarmUp;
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

// Takes the middle of a sorted copy: the third of five values, and under --brief the larger of
// two. The list must not be empty.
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

// Adds the losses only; total keeps its own frames, times and allocation figures.
void AddLosses(STREAM_RESULT& total, const STREAM_RESULT& round) {
    total.counterGaps += round.counterGaps;
    total.incomplete += round.incomplete;
    total.lostByProducer += round.lostByProducer;
}

// Measures one frame size in two parts on one camera: a long stretch for heap and resident memory,
// then rounds that set the stream against memcpy. Both anchors are allocated and filled before the
// camera streams, so their memory is in both resident readings and does not look like growth.
void Run(const STREAM_BENCH_FAMILY& family, uint32_t width, uint32_t height) {
    const size_t frameSize = size_t{width} * height;
    ZvBench::CMemcpyAnchor intoBuffers(frameSize, kBuffers);
    // With one target the copy touches 8 MiB at 2048x2048 instead of 36 MiB (the source and 8
    // targets), so more of it may stay in the caches.
    ZvBench::CMemcpyAnchor intoOne(frameSize, 1);
    CBenchCamera camera(family, width, height);
    std::printf("%ux%u Mono8 (%zu bytes), %d alternating rounds of %.1f s per side, link unpaced\n", width, height,
                frameSize, Rounds(), SideSeconds());
    // Heap and resident memory over a long steady stretch of its own.
    const uint64_t steadyFrames = Plan(kSteadyFrames, uint64_t{100});
    // Seconds is 0, so the frame count or the cap alone ends it. The losses start from this
    // stretch and gather those of the rounds, while the copy in steady keeps the stretch's own
    // figures.
    STREAM_RESULT losses = camera.Stream(frameSize, STREAM_PLAN{100, 0, steadyFrames, SteadySecondsAtMost()});
    const STREAM_RESULT steady = losses;
    std::vector<double> streamGBps, memcpyGBps, memcpyOneGBps, ratio, ratioOne;
    for (int round = 0; round < Rounds(); ++round) {
        STREAM_RESULT result{};
        double many = 0, one = 0;
        AlternateRound(
            round, [&] { result = camera.Stream(frameSize, STREAM_PLAN{100, SideSeconds(), 1, SideSeconds()}); },
            [&] {
                // As the producer's acquisition thread runs.
                const ZvBench::CReceivingPriority priority;
                many = intoBuffers.GBps(SideSeconds());
                one = intoOne.GBps(SideSeconds());
            });
        AddLosses(losses, result);
        // 500 frames of 4194304 bytes in 2 s are 250 frames/s, or 1.05 GB/s.
        const double gbps = result.frames / result.seconds * frameSize / 1e9;
        streamGBps.push_back(gbps);
        memcpyGBps.push_back(many);
        memcpyOneGBps.push_back(one);
        // Divided within the round, so that a slow spell that hits both sides largely cancels out.
        // The median of these ratios need not equal the ratio of the two medians.
        ratio.push_back(gbps / many);
        ratioOne.push_back(gbps / one);
        std::printf("  round %d: stream %.2f GB/s, memcpy %.2f GB/s into %zu targets, %.2f into one; ratios %.3f and "
                    "%.3f\n",
                    round + 1, gbps, many, kBuffers, one, ratio.back(), ratioOne.back());
    }
    std::printf("  medians of the rounds:\n");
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
                steady.allocationsPerFrame, steady.frames);
    std::printf("  memory : resident %ld KiB after warm-up, %ld KiB after %" PRIu64 " more frames\n",
                steady.residentAfterWarmUpKiB, steady.residentAfterSteadyKiB, steady.frames);
}

// Free run as a program sees it, the link paced: what one camera costs, the simulated camera and the
// producer's threads together, the consumer's own work aside.
void RunPaced(const STREAM_BENCH_FAMILY& family, uint32_t width, uint32_t height) {
    CBenchCamera camera(family, width, height);
    const size_t frameSize = size_t{width} * height;
    const STREAM_RESULT result = camera.Stream(frameSize, STREAM_PLAN{20, PacedSeconds(), 1, PacedSeconds()});
    // 3.0 s for the process less 0.5 s for the consumer, over 10 s, is 0.25 of a CPU; with 2000
    // frames the line below gives 0.25 x 10 / 2000 x 1000 = 1.25 ms per frame.
    const double cameraCpu = (result.cpuSeconds - result.consumerCpuSeconds) / result.seconds;
    std::printf("%ux%u Mono8 in free run, link paced, %.1f s:\n", width, height, result.seconds);
    std::printf("  stream : %.1f frames/s, %.1f MB/s\n", result.frames / result.seconds,
                result.frames / result.seconds * frameSize / 1e6);
    std::printf("  cpu    : %.3f CPU per camera besides the consumer, %.2f ms per frame (process %.3f, consumer "
                "%.3f)\n",
                cameraCpu, cameraCpu * result.seconds / result.frames * 1e3, result.cpuSeconds / result.seconds,
                result.consumerCpuSeconds / result.seconds);
    std::printf("  lost   : %" PRIu64 " counter gaps, %" PRIu64 " incomplete, %" PRIu64 " lost by the producer\n",
                result.counterGaps, result.incomplete, result.lostByProducer);
}

// The camera lives for this call alone: once the result is made, its destructor closes the
// producer's library and lets go of the camera before the next side adds its own.
STREAM_RESULT StreamOnce(const STREAM_BENCH_FAMILY& family, uint32_t width, uint32_t height, const STREAM_PLAN& plan) {
    CBenchCamera camera(family, width, height);
    return camera.Stream(size_t{width} * height, plan);
}

}  // namespace

// Runs both families through the one producer that Load() opens, in alternating rounds at
// 2048x2048. The heading says that the link is unpaced, but nothing here sets that: the caller has
// to, before the call. The seconds are both goal and cap of each stream, counted after 10 warm-up
// frames.
int RunProducerStreamComparison(const STREAM_BENCH_FAMILY& reference, const STREAM_BENCH_FAMILY& candidate,
                                double seconds) {
    Load();
    const STREAM_PLAN plan{10, seconds, 1, seconds};
    const STREAM_BENCH_FAMILY* families[] = {&reference, &candidate};
    std::vector<double> framesPerSecond[2], cpuPerFrame[2], rateRatio, cpuRatio;
    STREAM_RESULT losses[2] = {};
    std::printf("2048x2048 Mono8, %zu buffers, %d alternating rounds of %.1f s per side, link unpaced, medians\n",
                kBuffers, Rounds(), seconds);
    for (int round = 0; round < Rounds(); ++round) {
        STREAM_RESULT result[2] = {};
        // side(i) gives a callable to run later; i is captured by value because it is the outer
        // lambda's parameter and gone by then.
        const auto side = [&](int i) { return [&, i] { result[i] = StreamOnce(*families[i], 2048, 2048, plan); }; };
        AlternateRound(round, side(0), side(1));
        for (int i = 0; i < 2; ++i) {
            framesPerSecond[i].push_back(result[i].frames / result[i].seconds);
            cpuPerFrame[i].push_back(result[i].cpuSeconds / result[i].frames * 1e3);
            AddLosses(losses[i], result[i]);
        }
        // Candidate over reference: a rate ratio of 0.5 is half the frames, while a CPU ratio of 2
        // is twice the cost per frame.
        rateRatio.push_back(framesPerSecond[1].back() / framesPerSecond[0].back());
        cpuRatio.push_back(cpuPerFrame[1].back() / cpuPerFrame[0].back());
        std::printf("  round %d: %s %.2f and %s %.2f frames/s, %.2f and %.2f ms CPU per frame\n", round + 1,
                    reference.Name, framesPerSecond[0].back(), candidate.Name, framesPerSecond[1].back(),
                    cpuPerFrame[0].back(), cpuPerFrame[1].back());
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
    // Built before the command line is read, so the usage states the default plan's figures even
    // with --brief. It must outlive TakeNoArguments, as USAGE holds only a pointer to the text.
    const std::string description =
        std::string("Streams Mono8 from a simulated ") + family.Name +
        " camera through the producer's GenTL exports, with no\nframe-rate limit. First 2048x2048 in free run at "
        "the link's pace for " + std::to_string(int(PacedSeconds())) + " s: frames/s and the CPU the\ncamera "
        "costs besides the consumer's thread. Then 2048x2048 and 5472x3648 with the\nlink unpaced "
        "(ZV_SIM_USB2_LINK and ZV_SIM_U3V_LINK set to unpaced), so that the producer's own work\nsets the pace; "
        "per size, a steady stretch of up to " + std::to_string(kSteadyFrames) + " frames (at most " +
        std::to_string(int(SteadySecondsAtMost())) + " s), then\n" + std::to_string(Rounds()) + " rounds of " +
        std::to_string(int(SideSeconds())) +
        " s per side alternating with memcpy of the same frames (about 2 minutes).\n"
        "Prints each round as it ends, then frames/s, GB/s, the medians of each round's stream-to-memcpy\nratio, "
        "lost frames, heap allocations per frame and resident memory.\n";
    ZvBench::TakeNoArguments(argc, argv, {"", description.c_str()});
    ZvBench::PaceSimulatedLinks();
    Load();
    RunPaced(family, 2048, 2048);
    // Switched between cameras: the one in RunPaced has gone by now, and each Run makes its own
    // after the change.
    ZvBench::UnpaceSimulatedLinks();
    Run(family, 2048, 2048);
    Run(family, 5472, 3648);
    return 0;
}
