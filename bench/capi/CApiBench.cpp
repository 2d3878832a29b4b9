// Delivers 2048x2048 Mono8 frames of one simulated camera per producer in alternating runs of the
// same process: a bare GenTL loop on the producer (EventGetData, DSQueueBuffer), and the C API's
// capture callback. Prints, per producer, frames/s of both and their ratio, the CPU time and the
// sleeps per frame of the thread that receives the frames (the bare loop's, at the same priority
// as the library's new-buffer thread that runs the callback), the process CPU time per frame (the
// in-process simulated camera included; the GigE camera is a process of its own) and heap
// allocations per frame. What the C API adds is taken within each round, from the two runs of
// that round, and the median of those is reported.
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCount.h"
#include "BenchCommon.h"
#include "BenchProducers.h"
#include "ZvIAPI.h"
#include "sim/SimCameraRegisters.h"

namespace {

using namespace ZvBench;

// The calling thread's waits so far: each one a sleep and a wake-up, whose cost counts as its CPU.
long ThreadSleeps() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Frames, CPU time and allocations over one measuring window.
struct MEASURE {
    std::atomic<size_t> Frames{0};
    std::atomic<bool> Measuring{false};
    Clock::time_point Start;
    double CpuStart = 0;
    uint64_t AllocationsStart = 0;
    // The receiving thread's CPU time at the first and the latest measured frame; written and
    // read by that thread only until End.
    double ThreadCpuFirst = 0;
    double ThreadCpuLast = 0;
    long ThreadSleepsFirst = 0;
    long ThreadSleepsLast = 0;
    double Fps = 0;
    double CpuUsPerFrame = 0;
    double ThreadCpuUsPerFrame = 0;
    double ThreadSleepsPerFrame = 0;
    double AllocationsPerFrame = 0;

    void Begin() {
        Start = Clock::now();
        CpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        AllocationsStart = Allocations();
        Measuring.store(true, std::memory_order_release);
    }
    // The receiving thread has taken its last frame when this returns: the C API's callbacks end
    // before its stop does, and the bare loop calls it on its own thread.
    void End() {
        Measuring.store(false, std::memory_order_release);
        const uint64_t allocations = Allocations() - AllocationsStart;
        const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - CpuStart;
        const double wall = std::chrono::duration<double>(Clock::now() - Start).count();
        Fps = Frames / wall;
        CpuUsPerFrame = Frames ? cpu / Frames * 1e6 : 0;
        AllocationsPerFrame = Frames ? static_cast<double>(allocations) / Frames : 0;
    }
    void Finish() {
        if (Frames > 1) {
            ThreadCpuUsPerFrame = (ThreadCpuLast - ThreadCpuFirst) / (Frames - 1) * 1e6;
            ThreadSleepsPerFrame = static_cast<double>(ThreadSleepsLast - ThreadSleepsFirst) / (Frames - 1);
        }
    }
    // Called on the receiving thread only.
    void Take() {
        if (!Measuring.load(std::memory_order_acquire)) {
            return;
        }
        const double now = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const long sleeps = ThreadSleeps();
        if (Frames.fetch_add(1, std::memory_order_relaxed) == 0) {
            ThreadCpuFirst = now;
            ThreadSleepsFirst = sleeps;
        }
        ThreadCpuLast = now;
        ThreadSleepsLast = sleeps;
    }
};

void CheckZv(ZV_STATUS status, const char* what) {
    if (status != ZV_STATUS_SUCCESS) {
        char text[1024] = {};
        size_t size = sizeof text;
        int32_t code = 0;
        ZVGetLastError(&code, text, &size);
        std::fprintf(stderr, "%s failed: %d %s\n", what, status, text);
        std::exit(1);
    }
}

// The producer alone, receiving on this thread.
void ProducerRun(const BENCH_PRODUCER& producer, MEASURE& measure) {
    CProducerLoop loop(producer.CtiPath);
    Check(loop.Open(), "DevOpenDataStream");
    loop.Run([&] { measure.Begin(); }, [&](BUFFER_HANDLE) { measure.Take(); });
    measure.End();
    measure.Finish();
}

void OnFrame(ZV_FRAME_CALLBACK_PARAM* frame) { static_cast<MEASURE*>(frame->pUserData)->Take(); }

// The same camera through the C API, frames to a capture callback.
void CApiRun(const std::string& serial, MEASURE& measure) {
    CheckZv(ZVInitLib(), "ZVInitLib");
    uint32_t count = 0;
    CheckZv(ZVUpdateDeviceList(&count, 1000), "ZVUpdateDeviceList");
    const ZV_OPEN_PARAM param{serial.c_str(), ZV_OPEN_SN, ZV_ACCESS_CONTROL};
    ZV_DEV_HANDLE device = nullptr;
    CheckZv(ZVOpenDevice(&param, &device), "ZVOpenDevice");
    CheckZv(ZVSetEnum(device, ZV_FEATURE_PixelFormat, ZvSim::PIXEL_MONO8), "PixelFormat");
    CheckZv(ZVRegisterCaptureCallback(device, &measure, OnFrame), "ZVRegisterCaptureCallback");
    CheckZv(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "AcquisitionStart");
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
    measure.Begin();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    measure.End();
    CheckZv(ZVSendCommand(device, ZV_FEATURE_AcquisitionStop), "AcquisitionStop");
    CheckZv(ZVCloseDevice(device), "ZVCloseDevice");
    CheckZv(ZVCloseLib(), "ZVCloseLib");
    measure.Finish();
}

struct SIDE {
    std::vector<double> Fps, Cpu, Thread, Sleeps, Allocations;

    void Add(const MEASURE& measure) {
        Fps.push_back(measure.Fps);
        Cpu.push_back(measure.CpuUsPerFrame);
        Thread.push_back(measure.ThreadCpuUsPerFrame);
        Sleeps.push_back(measure.ThreadSleepsPerFrame);
        Allocations.push_back(measure.AllocationsPerFrame);
    }
    void Print(const char* name) const {
        std::printf("  %-14s: %.1f frames/s, receiving thread %.1f us CPU and %.2f sleeps per frame, process %.1f "
                    "us, %.3f allocations per frame\n",
                    name, Median(Fps), Median(Thread), Median(Sleeps), Median(Cpu), Median(Allocations));
    }
};

void RunProducer(const BENCH_PRODUCER& producer) {
    std::string why;
    const std::unique_ptr<CBenchCamera> camera = producer.AddCamera("CAPIBENCH", &why);
    if (!camera) {
        std::printf("%s skipped: %s\n", producer.Name, why.c_str());
        return;
    }

    SIDE bare, capi;
    std::vector<double> ratios, addedThread, addedAllocations;
    for (int round = 0; round < kRounds; ++round) {
        MEASURE bareRun;
        MEASURE capiRun;
        RunRound(
            round,
            [&] {
                camera->Run([&] { ProducerRun(producer, bareRun); });
                return true;
            },
            [&] { camera->Run([&] { CApiRun(camera->SerialNumber(), capiRun); }); });
        bare.Add(bareRun);
        capi.Add(capiRun);
        ratios.push_back(capiRun.Fps / bareRun.Fps);
        addedThread.push_back(capiRun.ThreadCpuUsPerFrame - bareRun.ThreadCpuUsPerFrame);
        addedAllocations.push_back(capiRun.AllocationsPerFrame - bareRun.AllocationsPerFrame);
        std::printf("%s round %d: producer %.1f frames/s (thread %.1f us CPU, %.2f sleeps, %.3f allocations per "
                    "frame), C API %.1f frames/s (thread %.1f us CPU, %.2f sleeps, %.3f allocations per frame), ratio "
                    "%.3f, added %.1f us\n",
                    producer.Name, round + 1, bareRun.Fps, bareRun.ThreadCpuUsPerFrame, bareRun.ThreadSleepsPerFrame,
                    bareRun.AllocationsPerFrame, capiRun.Fps, capiRun.ThreadCpuUsPerFrame, capiRun.ThreadSleepsPerFrame,
                    capiRun.AllocationsPerFrame, capiRun.Fps / bareRun.Fps, addedThread.back());
    }
    std::printf("%s: ", producer.Name);
    PrintSetup();
    bare.Print("producer loop");
    capi.Print("C API callback");
    std::printf("  ratio         : %.3f (median of the rounds' ratios)\n", Median(ratios));
    std::printf("  added by the C API and the client library, per frame (median of the rounds' differences): "
                "%.1f us receiving-thread CPU, %.3f allocations\n",
                Median(addedThread), Median(addedAllocations));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<BENCH_PRODUCER> producers = ProducersFromOptions(
        argc, argv,
        "Frames of a simulated 2048x2048 Mono8 camera through the C API's capture callback against the\n"
        "producer's own delivery loop, in alternating rounds: frames/s, receiving-thread and process CPU\n"
        "time per frame, heap allocations per frame, and what the C API adds within each round.");
    SetUpEnvironment();
    for (const BENCH_PRODUCER& producer : producers) {
        RunProducer(producer);
    }
    return 0;
}
