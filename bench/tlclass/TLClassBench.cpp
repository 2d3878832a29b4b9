// Delivers 2048x2048 Mono8 frames of one simulated camera in alternating runs of the same
// process: with a bare GenTL loop on the producer (EventGetData, DSQueueBuffer), and through the
// client library's data stream to a capture callback. Prints frames/s of both and their ratio, and the
// latency of each frame from its leader time stamp to the bare loop's return from EventGetData
// and to the callback's entry; the difference of the two is what the library adds after the
// producer's new-buffer event.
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

#include "TLClassInfo/AllModuleInformation.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/DataStream.h"
#include "TLClassMain/IDevice.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/TLManager.h"
#include "TLClassMain/UpdateAgency.h"
#include "TLClassMain/ZvException.h"
#include "sim/SimCameraRegisters.h"
#include "sim/U3VSim.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 2.0;
// Alternating runs, each side first in every other round, so that a busy machine weighs on both
// sides alike; medians are reported.
constexpr int kRounds = 7;
constexpr double kWarmUpSeconds = 0.5;
constexpr size_t kWidth = 2048;
constexpr size_t kHeight = 2048;
constexpr size_t kBuffers = 10;  // what the library picks for 4 MiB frames
constexpr size_t kMaxFrames = 1 << 20;

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Frame count over the measuring window and one latency per measured frame, preallocated.
struct MEASURE {
    std::vector<int64_t> LatencyNs = std::vector<int64_t>(kMaxFrames);
    std::atomic<size_t> Frames{0};
    std::atomic<bool> Measuring{false};
    int64_t CameraOffsetNs = 0;  // host steady time of the camera's power-on

    void Take(uint64_t timestampNs) {
        if (!Measuring.load(std::memory_order_relaxed)) {
            return;
        }
        const size_t index = Frames.fetch_add(1, std::memory_order_relaxed);
        if (index < LatencyNs.size()) {
            LatencyNs[index] = NowNs() - (CameraOffsetNs + static_cast<int64_t>(timestampNs));
        }
    }
    double Percentile(double p) {
        std::vector<int64_t> sorted(LatencyNs.begin(), LatencyNs.begin() + std::min(Frames.load(), LatencyNs.size()));
        if (sorted.empty()) {
            return 0;
        }
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()))] / 1000.0;
    }
};

[[noreturn]] void Fail(const char* what, GC_ERROR code) {
    std::fprintf(stderr, "%s failed: %d\n", what, code);
    std::exit(1);
}

void Check(GC_ERROR code, const char* what) {
    if (code != GC_ERR_SUCCESS) {
        Fail(what, code);
    }
}

uint64_t BufferU64(const CGenTLLib& lib, DS_HANDLE stream, BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) {
    uint64_t value = 0;
    size_t size = sizeof(value);
    INFO_DATATYPE type = INFO_DATATYPE_UINT64;
    Check(lib.DSGetBufferInfo(stream, buffer, command, &type, &value, &size), "DSGetBufferInfo");
    return value;
}

// The producer alone: the smallest consumer loop, with the same buffer count as the library.
// With a record timer, each frame also gets the record the library builds, timed into it.
// Returns false when the producer cannot open streams.
bool ProducerRun(ZvSim::CSimCamera& camera, MEASURE& measure, double& fps, MEASURE* recordTimer = nullptr) {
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
    const GC_ERROR opened = lib.DevOpenDataStream(device, id, &stream);
    if (opened != GC_ERR_SUCCESS) {
        lib.DevClose(device);
        lib.GCCloseLib();
        return false;
    }
    EVENT_HANDLE event = nullptr;
    Check(lib.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), "GCRegisterEvent");
    std::vector<std::unique_ptr<uint8_t[]>> memory;
    for (size_t i = 0; i < kBuffers; ++i) {
        memory.emplace_back(new uint8_t[kWidth * kHeight]);
        BUFFER_HANDLE buffer = nullptr;
        Check(lib.DSAnnounceBuffer(stream, memory.back().get(), kWidth * kHeight, nullptr, &buffer), "DSAnnounceBuffer");
    }
    Check(lib.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), "DSFlushQueue");
    Check(lib.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), "DSStartAcquisition");
    write(ZvSim::Reg::ACQUISITION_START, 1);
    measure.CameraOffsetNs = NowNs() - static_cast<int64_t>(camera.TimestampNs());

    const auto start = Clock::now();
    Clock::time_point measureStart;
    for (;;) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (!measure.Measuring && elapsed >= kWarmUpSeconds) {
            measureStart = Clock::now();
            measure.Measuring = true;
        }
        if (elapsed >= kWarmUpSeconds + kSeconds) {
            break;
        }
        EVENT_NEW_BUFFER_DATA data = {};
        size = sizeof(data);
        Check(lib.EventGetData(event, &data, &size, 5000), "EventGetData");
        measure.Take(BufferU64(lib, stream, data.BufferHandle, BUFFER_INFO_TIMESTAMP));
        if (recordTimer && measure.Measuring) {
            const int64_t before = NowNs();
            GetBufferModuleInfo(lib, stream, data.BufferHandle);
            recordTimer->LatencyNs[recordTimer->Frames++ % kMaxFrames] = NowNs() - before;
        }
        Check(lib.DSQueueBuffer(stream, data.BufferHandle), "DSQueueBuffer");
    }
    fps = measure.Frames / std::chrono::duration<double>(Clock::now() - measureStart).count();
    write(ZvSim::Reg::ACQUISITION_STOP, 1);
    Check(lib.DSStopAcquisition(stream, ACQ_STOP_FLAGS_KILL), "DSStopAcquisition");
    lib.GCUnregisterEvent(stream, EVENT_NEW_BUFFER);
    lib.DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD);
    lib.DSClose(stream);
    lib.DevClose(device);
    lib.IFClose(item);
    lib.TLClose(tl);
    lib.GCCloseLib();
    return true;
}

class CMeasuringCallback : public INewBufferCallback {
public:
    explicit CMeasuringCallback(MEASURE& measure) : m_Measure(measure) {}
    IEventCallback* Clone() const override { return new CMeasuringCallback(m_Measure); }
    void OnNewBuffer(const BUFFER_MODULE_INFO* info) override { m_Measure.Take(info->TimeStamp); }

private:
    MEASURE& m_Measure;
};

// The same camera through the manager, a device and its data stream, frames to a callback.
double LibraryRun(ZvSim::CSimCamera& camera, MEASURE& measure) {
    CTLManager::GetInstance().DoInit({"ZvU3VTL.cti"});
    RefreshDeviceLists(CTLManager::GetInstance().GetTLs(), 1000, EGevDiscoveryMode::LimitedBroadcast);
    std::shared_ptr<IDevice> device = CTLManager::GetInstance().GetTLs().at(0)->GetInterfaces().at(0)->GetDevices().at(0);
    device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    IFeatureControl& remote = *device->GetRemoteFeatureControl();
    const std::shared_ptr<IDataStream> stream = device->GetDataStreams().at(0);
    stream->DoOpenDataStream();
    stream->RegisterNewBufferCallback(CMeasuringCallback(measure));
    TLClass::CBufferInitInfo info;
    info.SetPayloadSize(remote.DoGetInt("PayloadSize"));
    stream->DoStartDataStreamAcqusition(info);
    remote.DoSendCommand("AcquisitionStart");
    measure.CameraOffsetNs = NowNs() - static_cast<int64_t>(camera.TimestampNs());
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUpSeconds));
    const auto measureStart = Clock::now();
    measure.Measuring = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    measure.Measuring = false;
    const double fps = measure.Frames / std::chrono::duration<double>(Clock::now() - measureStart).count();
    remote.DoSendCommand("AcquisitionStop");
    stream->DoStopDataStreamAcquisition();
    device->DoCloseDevice();
    CTLManager::GetInstance().DoUninit();
    return fps;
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

struct ROUNDS {
    std::vector<double> Fps, Median, P99;

    void Add(double fps, MEASURE& measure) {
        Fps.push_back(fps);
        Median.push_back(measure.Percentile(0.5));
        P99.push_back(measure.Percentile(0.99));
    }
};

}  // namespace

int main() {
    SetUpEnvironment();
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = "TLBENCH" + std::to_string(getpid());
    identity.SensorWidth = kWidth;
    identity.SensorHeight = kHeight;
    const std::shared_ptr<ZvSim::CU3VSimDevice> camera = ZvSim::U3VAddCamera(identity);

    ROUNDS producer;
    ROUNDS library;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        MEASURE bare;
        MEASURE client;
        double bareFps = 0;
        double clientFps = 0;
        const bool libraryFirst = round % 2 == 1;
        try {
            if (libraryFirst) {
                clientFps = LibraryRun(camera->Camera(), client);
            }
            if (!ProducerRun(camera->Camera(), bare, bareFps)) {
                std::printf("skipped: the USB3 Vision producer does not open data streams yet\n");
                return 0;
            }
            if (!libraryFirst) {
                clientFps = LibraryRun(camera->Camera(), client);
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "client library run failed: %s\n", error.what());
            return 1;
        }
        producer.Add(bareFps, bare);
        library.Add(clientFps, client);
        ratios.push_back(clientFps / bareFps);
        std::printf("round %d: producer %.1f frames/s, library %.1f frames/s, ratio %.3f\n", round + 1, bareFps,
                    clientFps, clientFps / bareFps);
    }
    std::printf("%zux%zu Mono8, %zu buffers, %d rounds of %.0f s per side, medians\n", kWidth, kHeight, kBuffers,
                kRounds, kSeconds);
    std::printf("  producer loop : %.1f frames/s\n", Median(producer.Fps));
    std::printf("  library       : %.1f frames/s (callback)\n", Median(library.Fps));
    std::printf("  ratio         : %.3f (median of the rounds' ratios)\n", Median(ratios));
    std::printf("  leader to EventGetData return   : median %.1f us, p99 %.1f us\n", Median(producer.Median),
                Median(producer.P99));
    std::printf("  leader to callback entry        : median %.1f us, p99 %.1f us\n", Median(library.Median),
                Median(library.P99));
    std::printf("  added after the new-buffer event: median %.1f us, p99 %.1f us (difference of the above)\n",
                Median(library.Median) - Median(producer.Median), Median(library.P99) - Median(producer.P99));
    MEASURE bare;
    MEASURE record;
    double fps = 0;
    ProducerRun(camera->Camera(), bare, fps, &record);
    std::printf("  record per frame (17 buffer queries, the library's work before the callback): median %.1f us, "
                "p99 %.1f us\n",
                record.Percentile(0.5), record.Percentile(0.99));
    ZvSim::U3VRemoveCamera(camera);
    return 0;
}
