// Delivers 2048x2048 Mono8 frames of one simulated camera per producer in alternating runs of the
// same process: a bare GenTL loop on the producer (EventGetData, DSQueueBuffer), the C API's
// capture callback, and free-running also the C API's polling (ZVGetImage), the three free-running
// runs of a round in an order that turns from round to round. The simulated USB links are unpaced,
// so that the host's work sets the free-running rate. Free-running runs give, per producer,
// frames/s of each and their ratios to the bare loop, the process CPU time per frame (the
// in-process simulated camera included; the GigE camera is a process of its own) and heap
// allocations per frame. Runs paced by software triggers, at a rate
// both keep up with, give the CPU time and the sleeps per frame of the thread that receives the
// frames (the bare loop's, at the same priority as the library's new-buffer thread that runs the
// callback): free-running, a faster consumer waits for more frames, and each wait's sleep and
// wake-up would count as its work. Every producer is paced at the same rate, the GigE camera with
// smaller frames (its full frames cannot come that fast): at a tenth of the rate every path finds
// its caches colder after each sleep. A paced frame's CPU is the receiving thread's CPU time from
// the frame before to it: one sleep and wake-up and the work of one frame. On a busy host a few
// frames in each run carry a preemption, a migration or caches another process cleared, which
// move a run's mean by more than the C API adds; the median frame of a run does not move with
// them, and is what the added figure is taken from. What the C API adds is taken from each
// triggered pair, whose two runs follow each other, and the median of those is reported with
// their range.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCount.h"
#include "BenchCommon.h"
#include "BenchProducers.h"
#include "SimulatedLinks.h"
#include "ZvIAPI.h"
#include "sim/SimCameraRegisters.h"

namespace {

using namespace ZvBench;

// Three free-running runs and the triggered pairs a round, for up to three producers: fewer rounds
// than the other benchmarks, so that the default plan ends within ten minutes.
int CApiRounds() { return Plan(5, 2); }
// Triggered pairs per round. On a busy host a whole run can land where its receiving thread costs
// several times what it costs in the next (a core shared with another process): the added figure
// needs many pairs, each short, for those runs to fall on both sides alike.
int PacedPairs() { return Plan(4, 1); }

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

// More than a free-running window's frames at the rates seen here.
constexpr size_t kFrameCpuCapacity = 1 << 15;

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
    // The receiving thread's CPU time of each frame after the first, kept without allocating
    // while measuring: frames past the capacity are left out.
    std::vector<double> FrameCpu = std::vector<double>(kFrameCpuCapacity);
    size_t FrameCpuCount = 0;
    double Fps = 0;
    double CpuUsPerFrame = 0;
    double ThreadCpuUsPerFrame = 0;
    double ThreadMedianCpuUs = 0;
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
        if (FrameCpuCount > 0) {
            FrameCpu.resize(FrameCpuCount);
            ThreadMedianCpuUs = Median(FrameCpu) * 1e6;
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
        } else if (FrameCpuCount < FrameCpu.size()) {
            FrameCpu[FrameCpuCount++] = now - ThreadCpuLast;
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

// Fires software triggers at a fixed rate on a thread of its own until destroyed; a late tick
// fires at once and the rate starts over from it, never in a burst. It runs at the receiving
// threads' priority: at the normal one a busy host holds back the C API's heavier trigger command
// more than the bare loop's port write, frames come more slowly, and the slower side's receiving
// thread meets colder caches, which would count as work the C API adds.
class CPacer {
public:
    CPacer(double framesPerSecond, std::function<void()> trigger)
        : m_Trigger(std::move(trigger)),
          m_Period(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond))),
          m_Thread([this] { __Run(); }) {}
    ~CPacer() {
        m_Stop = true;
        m_Thread.join();
    }
    CPacer(const CPacer&) = delete;
    CPacer& operator=(const CPacer&) = delete;

private:
    void __Run() {
        const CReceivingPriority priority;
        auto next = Clock::now();
        while (!m_Stop) {
            m_Trigger();
            next = std::max(next + m_Period, Clock::now());
            std::this_thread::sleep_until(next);
        }
    }

    std::function<void()> m_Trigger;
    Clock::duration m_Period;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;  // last: it starts once the rest is set
};

// Free-running (0) or frames on software triggers at this rate.
std::unique_ptr<CPacer> PaceIf(double framesPerSecond, std::function<void()> trigger) {
    return framesPerSecond > 0 ? std::make_unique<CPacer>(framesPerSecond, std::move(trigger)) : nullptr;
}

// The producer alone, receiving on this thread.
void ProducerRun(const BENCH_PRODUCER& producer, double pacedFramesPerSecond, MEASURE& measure) {
    CProducerLoop loop(producer.CtiPath);
    Check(loop.Open(pacedFramesPerSecond > 0), "DevOpenDataStream");
    std::unique_ptr<CPacer> pacer = PaceIf(pacedFramesPerSecond, [&loop] { loop.Trigger(); });
    loop.Run([&] { measure.Begin(); }, [&](BUFFER_HANDLE) { measure.Take(); });
    measure.End();
    pacer.reset();
    measure.Finish();
}

void OnFrame(ZV_FRAME_CALLBACK_PARAM* frame) { static_cast<MEASURE*>(frame->pUserData)->Take(); }

ZV_DEV_HANDLE OpenThroughCApi(const std::string& serial) {
    CheckZv(ZVInitLib(), "ZVInitLib");
    uint32_t count = 0;
    CheckZv(ZVUpdateDeviceList(&count, 1000), "ZVUpdateDeviceList");
    const ZV_OPEN_PARAM param{serial.c_str(), ZV_OPEN_SN, ZV_ACCESS_CONTROL};
    ZV_DEV_HANDLE device = nullptr;
    CheckZv(ZVOpenDevice(&param, &device), "ZVOpenDevice");
    return device;
}

void CloseThroughCApi(ZV_DEV_HANDLE device) {
    CheckZv(ZVCloseDevice(device), "ZVCloseDevice");
    CheckZv(ZVCloseLib(), "ZVCloseLib");
}

// The camera keeps the frame size for the runs that follow, through the C API or the bare loop.
void SetFrameSide(CBenchCamera& camera, int64_t side) {
    camera.Run([&] {
        const ZV_DEV_HANDLE device = OpenThroughCApi(camera.SerialNumber());
        CheckZv(ZVSetInt(device, ZV_FEATURE_Width, side), "Width");
        CheckZv(ZVSetInt(device, ZV_FEATURE_Height, side), "Height");
        CloseThroughCApi(device);
    });
}

// The same camera through the C API, frames to a capture callback.
void CApiRun(const std::string& serial, double pacedFramesPerSecond, MEASURE& measure) {
    const ZV_DEV_HANDLE device = OpenThroughCApi(serial);
    CheckZv(ZVSetEnum(device, ZV_FEATURE_PixelFormat, ZvSim::PIXEL_MONO8), "PixelFormat");
    CheckZv(ZVSetEnum(device, ZV_FEATURE_TriggerMode, pacedFramesPerSecond > 0 ? 1 : 0), "TriggerMode");
    CheckZv(ZVRegisterCaptureCallback(device, &measure, OnFrame), "ZVRegisterCaptureCallback");
    CheckZv(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "AcquisitionStart");
    std::unique_ptr<CPacer> pacer =
        PaceIf(pacedFramesPerSecond, [device] { ZVSendCommand(device, ZV_FEATURE_TriggerSoftware); });
    std::this_thread::sleep_for(std::chrono::duration<double>(WarmUpSeconds()));
    measure.Begin();
    std::this_thread::sleep_for(std::chrono::duration<double>(MeasureSeconds()));
    measure.End();
    pacer.reset();
    CheckZv(ZVSendCommand(device, ZV_FEATURE_AcquisitionStop), "AcquisitionStop");
    CloseThroughCApi(device);
    measure.Finish();
}

// The same camera through the C API, frames fetched with ZVGetImage on this thread.
void CApiPollRun(const std::string& serial, MEASURE& measure) {
    const ZV_DEV_HANDLE device = OpenThroughCApi(serial);
    CheckZv(ZVSetEnum(device, ZV_FEATURE_PixelFormat, ZvSim::PIXEL_MONO8), "PixelFormat");
    CheckZv(ZVSetEnum(device, ZV_FEATURE_TriggerMode, 0), "TriggerMode");
    int64_t payload = 0;
    CheckZv(ZVGetInt(device, ZV_FEATURE_PayloadSize, &payload), "PayloadSize");
    std::vector<uint8_t> image(static_cast<size_t>(payload));
    CheckZv(ZVSendCommand(device, ZV_FEATURE_AcquisitionStart), "AcquisitionStart");
    const auto poll = [&](double seconds) {
        const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(seconds));
        ZV_FRAME_DATA frame{};
        frame.pImageBuffer = image.data();
        while (Clock::now() < end) {
            if (ZVGetImage(device, &frame, 1000) == ZV_STATUS_SUCCESS) {
                measure.Take();
            }
        }
    };
    poll(WarmUpSeconds());
    measure.Begin();
    poll(MeasureSeconds());
    measure.End();
    CheckZv(ZVSendCommand(device, ZV_FEATURE_AcquisitionStop), "AcquisitionStop");
    CloseThroughCApi(device);
    measure.Finish();
}

struct SIDE {
    std::vector<double> Fps, Cpu, Allocations, PacedFps, PacedThread, PacedThreadMedian, PacedSleeps;

    void AddFree(const MEASURE& free) {
        Fps.push_back(free.Fps);
        Cpu.push_back(free.CpuUsPerFrame);
        Allocations.push_back(free.AllocationsPerFrame);
    }
    void AddPaced(const MEASURE& paced) {
        PacedFps.push_back(paced.Fps);
        PacedThread.push_back(paced.ThreadCpuUsPerFrame);
        PacedThreadMedian.push_back(paced.ThreadMedianCpuUs);
        PacedSleeps.push_back(paced.ThreadSleepsPerFrame);
    }
    void Print(const char* name) const {
        std::printf("  %-14s: %.1f frames/s, process %.1f us CPU and %.3f allocations per frame", name, Median(Fps),
                    Median(Cpu), Median(Allocations));
        if (!PacedFps.empty()) {
            std::printf("; paced, %.1f frames/s came, receiving thread %.1f us CPU (median frame %.1f us) and %.2f "
                        "sleeps per frame",
                        Median(PacedFps), Median(PacedThread), Median(PacedThreadMedian), Median(PacedSleeps));
        }
        std::printf("\n");
    }
};

double Lowest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double Highest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

// The runs of one round, in an order that turns with the round, so that no side always runs first.
void RunRotated(int round, const std::vector<std::function<void()>>& runs) {
    for (size_t i = 0; i < runs.size(); ++i) {
        runs[(i + static_cast<size_t>(round)) % runs.size()]();
    }
}

void RunProducer(const BENCH_PRODUCER& producer) {
    std::string why;
    const std::unique_ptr<CBenchCamera> camera = producer.AddCamera("CAPIBENCH", &why);
    if (!camera) {
        std::printf("%s skipped: %s\n", producer.Name, why.c_str());
        return;
    }
    const double pace = producer.PacedFramesPerSecond;
    const long long side = producer.PacedFrameSide;
    const bool resize = side != static_cast<long long>(kWidth);
    SIDE bare, capi, poll;
    std::vector<double> ratios, pollRatios, pollCpuRatios, addedThread, addedMedianThread, addedAllocations;
    for (int round = 0; round < CApiRounds(); ++round) {
        MEASURE bareFree, capiFree, capiPoll;
        RunRotated(round, {[&] { camera->Run([&] { ProducerRun(producer, 0, bareFree); }); },
                           [&] { camera->Run([&] { CApiRun(camera->SerialNumber(), 0, capiFree); }); },
                           [&] { camera->Run([&] { CApiPollRun(camera->SerialNumber(), capiPoll); }); }});
        bare.AddFree(bareFree);
        capi.AddFree(capiFree);
        poll.AddFree(capiPoll);
        ratios.push_back(capiFree.Fps / bareFree.Fps);
        pollRatios.push_back(capiPoll.Fps / bareFree.Fps);
        pollCpuRatios.push_back(capiPoll.CpuUsPerFrame / bareFree.CpuUsPerFrame);
        addedAllocations.push_back(capiFree.AllocationsPerFrame - bareFree.AllocationsPerFrame);
        std::printf("%s round %d: free-running, producer loop %.1f, C API callback %.1f (ratio %.3f) and polling %.1f "
                    "frames/s (ratio %.3f); process CPU per frame %.1f, %.1f and %.1f us; allocations per frame %.3f, "
                    "%.3f and %.3f\n",
                    producer.Name, round + 1, bareFree.Fps, capiFree.Fps, ratios.back(), capiPoll.Fps,
                    pollRatios.back(), bareFree.CpuUsPerFrame, capiFree.CpuUsPerFrame, capiPoll.CpuUsPerFrame,
                    bareFree.AllocationsPerFrame, capiFree.AllocationsPerFrame, capiPoll.AllocationsPerFrame);
        if (resize) {
            SetFrameSide(*camera, side);
        }
        for (int pair = 0; pair < PacedPairs(); ++pair) {
            MEASURE barePaced, capiPaced;
            RunRotated(round + pair,
                       {[&] { camera->Run([&] { ProducerRun(producer, pace, barePaced); }); },
                        [&] { camera->Run([&] { CApiRun(camera->SerialNumber(), pace, capiPaced); }); }});
            bare.AddPaced(barePaced);
            capi.AddPaced(capiPaced);
            addedThread.push_back(capiPaced.ThreadCpuUsPerFrame - barePaced.ThreadCpuUsPerFrame);
            addedMedianThread.push_back(capiPaced.ThreadMedianCpuUs - barePaced.ThreadMedianCpuUs);
            std::printf("%s round %d, triggered pair %d: at %.0f/s with %lldx%lld frames, %.1f and %.1f frames/s came, "
                        "receiving thread %.1f us CPU (median frame %.1f, %.2f sleeps) and %.1f us CPU (median frame "
                        "%.1f, %.2f sleeps) per frame\n",
                        producer.Name, round + 1, pair + 1, pace, side, side, barePaced.Fps, capiPaced.Fps,
                        barePaced.ThreadCpuUsPerFrame, barePaced.ThreadMedianCpuUs, barePaced.ThreadSleepsPerFrame,
                        capiPaced.ThreadCpuUsPerFrame, capiPaced.ThreadMedianCpuUs, capiPaced.ThreadSleepsPerFrame);
        }
        if (resize) {
            SetFrameSide(*camera, static_cast<int64_t>(kWidth));
        }
    }
    std::printf("%s: ", producer.Name);
    PrintSetup(CApiRounds());
    bare.Print("producer loop");
    capi.Print("C API callback");
    poll.Print("C API polling");
    std::printf("  ratios to the producer loop (medians of the rounds' ratios): callback %.3f of the frame rate, "
                "polling %.3f of the frame rate and %.2f times the process CPU per frame\n",
                Median(ratios), Median(pollRatios), Median(pollCpuRatios));
    std::printf("  added by the C API and the client library, per frame (median of the differences of %d triggered "
                "pairs, their range in brackets): %.1f us receiving-thread CPU of the median frame [%.1f, %.1f], of "
                "the mean frame %.1f us [%.1f, %.1f], triggered at %.0f/s with %lldx%lld frames; %.3f allocations\n",
                static_cast<int>(addedMedianThread.size()), Median(addedMedianThread), Lowest(addedMedianThread),
                Highest(addedMedianThread), Median(addedThread), Lowest(addedThread), Highest(addedThread), pace, side,
                side, Median(addedAllocations));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<BENCH_PRODUCER> producers = ProducersFromOptions(
        argc, argv,
        "Frames of a simulated 2048x2048 Mono8 camera (simulated USB links unpaced) through the C API's\n"
        "capture callback and polling (ZVGetImage) against the producer's own delivery loop, in rounds whose\n"
        "order turns: frames/s, process CPU time and heap allocations per frame free-running, with the\n"
        "ratios to the loop; the frames/s that came and the receiving thread's CPU time per frame on\n"
        "software triggers; what the C API adds within each round. Each round is printed as it ends;\n"
        "a producer that cannot run here (no network namespaces for GigE) prints a skip line.\n"
        "Default plan: 5 rounds per producer, each with 4 triggered pairs, about 3 minutes a producer.");
    SetUpEnvironment();
    UnpaceSimulatedLinks();
    for (const BENCH_PRODUCER& producer : producers) {
        try {
            RunProducer(producer);
        } catch (const std::exception& error) {
            std::printf("%s skipped: %s\n", producer.Name, error.what());
        }
    }
    return 0;
}
