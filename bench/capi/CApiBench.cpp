// Delivers 2048x2048 Mono8 frames of one simulated camera in alternating runs of the same
// process: a bare GenTL loop on the producer (EventGetData, DSQueueBuffer), and the C API's
// capture callback. Prints frames/s of both, their ratio, the CPU time per frame of the thread
// that receives the frames (the bare loop's, or the library's new-buffer thread that runs the
// callback), and the process CPU time per frame, which includes the in-process simulated camera.
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommon.h"
#include "ZvIAPI.h"
#include "sim/SimCameraRegisters.h"

namespace {

using namespace ZvBench;

// Frames and process CPU time over one measuring window.
struct MEASURE {
    std::atomic<size_t> Frames{0};
    std::atomic<bool> Measuring{false};
    Clock::time_point Start;
    double CpuStart = 0;
    // CPU time of the receiving thread at the first and the latest measured frame.
    std::atomic<double> ThreadCpuFirst{0};
    std::atomic<double> ThreadCpuLast{0};
    double Fps = 0;
    double CpuUsPerFrame = 0;
    double ThreadCpuUsPerFrame = 0;

    static double CpuSeconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
        timespec now{};
        clock_gettime(clock, &now);
        return now.tv_sec + now.tv_nsec / 1e9;
    }
    void Begin() {
        Start = Clock::now();
        CpuStart = CpuSeconds();
        Measuring = true;
    }
    void End() {
        Measuring = false;
        const double cpu = CpuSeconds() - CpuStart;
        const double wall = std::chrono::duration<double>(Clock::now() - Start).count();
        Fps = Frames / wall;
        CpuUsPerFrame = Frames ? cpu / Frames * 1e6 : 0;
        ThreadCpuUsPerFrame = Frames > 1 ? (ThreadCpuLast - ThreadCpuFirst) / (Frames - 1) * 1e6 : 0;
    }
    // Called on the receiving thread only.
    void Take() {
        if (!Measuring.load(std::memory_order_acquire)) {
            return;
        }
        const double threadCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        if (Frames.fetch_add(1, std::memory_order_relaxed) == 0) {
            ThreadCpuFirst = threadCpu;
        }
        ThreadCpuLast = threadCpu;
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
void ProducerRun(MEASURE& measure) {
    CProducerLoop loop;
    Check(loop.Open(), "DevOpenDataStream");
    loop.Run([&] { measure.Begin(); }, [&](BUFFER_HANDLE) { measure.Take(); });
    measure.End();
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
}

}  // namespace

int main() {
    SetUpEnvironment();
    const ZvSim::CAMERA_IDENTITY identity = CameraIdentity("CAPIBENCH");
    const std::shared_ptr<ZvSim::CU3VSimDevice> camera = ZvSim::U3VAddCamera(identity);

    std::vector<double> producerFps, capiFps, ratios, producerCpu, capiCpu, producerThread, capiThread;
    for (int round = 0; round < kRounds; ++round) {
        MEASURE bare;
        MEASURE capi;
        RunRound(
            round,
            [&] {
                ProducerRun(bare);
                return true;
            },
            [&] { CApiRun(identity.SerialNumber, capi); });
        producerFps.push_back(bare.Fps);
        capiFps.push_back(capi.Fps);
        ratios.push_back(capi.Fps / bare.Fps);
        producerCpu.push_back(bare.CpuUsPerFrame);
        capiCpu.push_back(capi.CpuUsPerFrame);
        producerThread.push_back(bare.ThreadCpuUsPerFrame);
        capiThread.push_back(capi.ThreadCpuUsPerFrame);
        std::printf("round %d: producer %.1f frames/s (%.1f us thread CPU/frame), C API %.1f frames/s (%.1f us thread "
                    "CPU/frame), ratio %.3f\n",
                    round + 1, bare.Fps, bare.ThreadCpuUsPerFrame, capi.Fps, capi.ThreadCpuUsPerFrame,
                    capi.Fps / bare.Fps);
    }
    PrintSetup();
    std::printf("  producer loop : %.1f frames/s, receiving thread %.1f us CPU per frame, process %.1f us\n",
                Median(producerFps), Median(producerThread), Median(producerCpu));
    std::printf("  C API callback: %.1f frames/s, receiving thread %.1f us CPU per frame, process %.1f us\n",
                Median(capiFps), Median(capiThread), Median(capiCpu));
    std::printf("  ratio         : %.3f (median of the rounds' ratios)\n", Median(ratios));
    std::printf("  thread CPU added by the C API and the client library: %.1f us per frame\n",
                Median(capiThread) - Median(producerThread));
    ZvSim::U3VRemoveCamera(camera);
    return 0;
}
