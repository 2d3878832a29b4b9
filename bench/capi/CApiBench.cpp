// Delivers 2048x2048 Mono8 frames of one simulated camera in alternating runs of the same
// process: a bare GenTL loop on the producer (EventGetData, DSQueueBuffer), and the C API's
// capture callback. Prints frames/s of both, their ratio, the CPU time per frame of the thread
// that receives the frames (the bare loop's, or the library's new-buffer thread that runs the
// callback), and the process CPU time per frame, which includes the in-process simulated camera.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TLClassLoadTL/GenTLLib.h"
#include "ZvIAPI.h"
#include "sim/SimCameraRegisters.h"
#include "sim/U3VSim.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 2.0;
constexpr double kWarmUpSeconds = 0.5;
// Alternating runs, each side first in every other round; medians are reported.
constexpr int kRounds = 7;
constexpr size_t kWidth = 2048;
constexpr size_t kHeight = 2048;
constexpr size_t kBuffers = 10;  // what the client library picks for 4 MiB frames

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

void Check(GC_ERROR code, const char* what) {
    if (code != GC_ERR_SUCCESS) {
        std::fprintf(stderr, "%s failed: %d\n", what, code);
        std::exit(1);
    }
}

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

// The producer alone: the smallest consumer loop, with the same buffer count as the library.
void ProducerRun(MEASURE& measure) {
    CGenTLLib lib(ZV_CTI_PATH);
    Check(lib.GCInitLib(), "GCInitLib");
    TL_HANDLE tl = nullptr;
    IF_HANDLE item = nullptr;
    DEV_HANDLE device = nullptr;
    PORT_HANDLE port = nullptr;
    Check(lib.TLOpen(&tl), "TLOpen");
    Check(lib.TLUpdateInterfaceList(tl, nullptr, 0), "TLUpdateInterfaceList");
    char id[256] = {};
    size_t size = sizeof(id);
    Check(lib.TLGetInterfaceID(tl, 0, id, &size), "TLGetInterfaceID");
    Check(lib.TLOpenInterface(tl, id, &item), "TLOpenInterface");
    Check(lib.IFUpdateDeviceList(item, nullptr, 1000), "IFUpdateDeviceList");
    size = sizeof(id);
    Check(lib.IFGetDeviceID(item, 0, id, &size), "IFGetDeviceID");
    Check(lib.IFOpenDevice(item, id, DEVICE_ACCESS_CONTROL, &device), "IFOpenDevice");
    Check(lib.DevGetPort(device, &port), "DevGetPort");
    auto write = [&](uint32_t offset, uint32_t value) {
        size_t bytes = sizeof(value);
        Check(lib.GCWritePort(port, ZvSim::CSimCamera::FEATURE_BASE + offset, &value, &bytes), "GCWritePort");
    };
    write(ZvSim::Reg::PIXEL_FORMAT, ZvSim::PIXEL_MONO8);
    size = sizeof(id);
    Check(lib.DevGetDataStreamID(device, 0, id, &size), "DevGetDataStreamID");
    DS_HANDLE stream = nullptr;
    Check(lib.DevOpenDataStream(device, id, &stream), "DevOpenDataStream");
    EVENT_HANDLE event = nullptr;
    Check(lib.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), "GCRegisterEvent");
    std::vector<std::unique_ptr<uint8_t[]>> memory;
    for (size_t i = 0; i < kBuffers; ++i) {
        memory.emplace_back(new uint8_t[kWidth * kHeight]);
        BUFFER_HANDLE buffer = nullptr;
        Check(lib.DSAnnounceBuffer(stream, memory.back().get(), kWidth * kHeight, nullptr, &buffer),
              "DSAnnounceBuffer");
    }
    Check(lib.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), "DSFlushQueue");
    Check(lib.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), "DSStartAcquisition");
    write(ZvSim::Reg::ACQUISITION_START, 1);

    const auto start = Clock::now();
    for (;;) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (!measure.Measuring && elapsed >= kWarmUpSeconds) {
            measure.Begin();
        }
        if (elapsed >= kWarmUpSeconds + kSeconds) {
            break;
        }
        EVENT_NEW_BUFFER_DATA data = {};
        size = sizeof(data);
        Check(lib.EventGetData(event, &data, &size, 5000), "EventGetData");
        measure.Take();
        Check(lib.DSQueueBuffer(stream, data.BufferHandle), "DSQueueBuffer");
    }
    measure.End();
    write(ZvSim::Reg::ACQUISITION_STOP, 1);
    Check(lib.DSStopAcquisition(stream, ACQ_STOP_FLAGS_KILL), "DSStopAcquisition");
    lib.GCUnregisterEvent(stream, EVENT_NEW_BUFFER);
    lib.DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD);
    lib.DSClose(stream);
    lib.DevClose(device);
    lib.IFClose(item);
    lib.TLClose(tl);
    lib.GCCloseLib();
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

void SetUpEnvironment() {
    const std::string folder = std::filesystem::path(ZV_CTI_PATH).parent_path().string();
    setenv("GENICAM_GENTL64_PATH", folder.c_str(), 1);
    setenv("ZV_U3V_CACHE_DIR", "/tmp", 0);
    for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE"}) {
        setenv(name, "/tmp", 0);
    }
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    SetUpEnvironment();
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = "CAPIBENCH" + std::to_string(getpid());
    identity.SensorWidth = kWidth;
    identity.SensorHeight = kHeight;
    const std::shared_ptr<ZvSim::CU3VSimDevice> camera = ZvSim::U3VAddCamera(identity);

    std::vector<double> producerFps, capiFps, ratios, producerCpu, capiCpu, producerThread, capiThread;
    for (int round = 0; round < kRounds; ++round) {
        MEASURE bare;
        MEASURE capi;
        if (round % 2 == 1) {
            CApiRun(identity.SerialNumber, capi);
        }
        ProducerRun(bare);
        if (round % 2 == 0) {
            CApiRun(identity.SerialNumber, capi);
        }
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
    std::printf("%zux%zu Mono8, %zu buffers, %d rounds of %.0f s per side, medians\n", kWidth, kHeight, kBuffers,
                kRounds, kSeconds);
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
