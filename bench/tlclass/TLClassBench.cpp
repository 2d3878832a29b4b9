// Delivers 2048x2048 Mono8 frames of one simulated camera per producer (simulated USB links
// unpaced, so that the host's work sets the rate) in alternating runs of the same process: with a
// bare GenTL loop on the producer (EventGetData, DSQueueBuffer), and through the client library's
// data stream to a capture callback. Prints frames/s of both and their ratio, heap allocations per
// frame, and the latency of each frame from its time stamp (the camera's at its leader; the
// producer's at delivery for cameras without a clock) to the bare loop's return from EventGetData
// and to the callback's entry, median and p99 of each. What the library adds after the producer's
// new-buffer event is the difference of the two runs' medians in one round, and the median of
// those differences over the rounds is reported; the p99 values are printed side by side, never as
// a difference, since the tail of each run is noise of its own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCount.h"
#include "BenchCommon.h"
#include "BenchProducers.h"
#include "SimulatedLinks.h"
#include "TLClassInfo/ZvInformation.h"
#include "TLClassMain/DataStream.h"
#include "TLClassMain/IDevice.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/TLManager.h"
#include "TLClassMain/UpdateAgency.h"
#include "TLClassMain/ZvException.h"

namespace {

using namespace ZvBench;

constexpr size_t kMaxFrames = 1 << 20;

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Frame count over the measuring window and one latency per measured frame, preallocated.
struct MEASURE {
    std::vector<int64_t> LatencyNs = std::vector<int64_t>(kMaxFrames);
    std::atomic<size_t> Frames{0};
    std::atomic<bool> Measuring{false};
    int64_t CameraOffsetNs = 0;  // host steady time of the camera clock's zero
    uint64_t AllocationsStart = 0;
    double AllocationsPerFrame = 0;

    void Begin() {
        AllocationsStart = Allocations();
        Measuring = true;
    }
    void End() {
        Measuring = false;
        const size_t frames = Frames.load();
        AllocationsPerFrame = frames ? static_cast<double>(Allocations() - AllocationsStart) / frames : 0;
    }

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

// Where the frames' time stamps count from, on this process's steady clock.
int64_t TimestampOriginNs(const BENCH_PRODUCER& producer, const ZvSim::CSimCamera& camera) {
    return producer.HostTimestamps ? 0 : NowNs() - static_cast<int64_t>(camera.TimestampNs());
}

uint64_t BufferU64(const CGenTLLib& lib, DS_HANDLE stream, BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) {
    uint64_t value = 0;
    size_t size = sizeof(value);
    INFO_DATATYPE type = INFO_DATATYPE_UINT64;
    Check(lib.DSGetBufferInfo(stream, buffer, command, &type, &value, &size), "DSGetBufferInfo");
    return value;
}

// The producer alone, receiving on this thread. With a record timer, each frame is also described
// the way the library does it, timed into the timer. Returns false when the producer cannot open
// streams.
bool ProducerRun(const BENCH_PRODUCER& producer, ZvSim::CSimCamera& camera, MEASURE& measure, double& fps,
                 MEASURE* recordTimer = nullptr) {
    CProducerLoop loop(producer.CtiPath);
    if (loop.Open() != GC_ERR_SUCCESS) {
        return false;
    }
    measure.CameraOffsetNs = TimestampOriginNs(producer, camera);
    const CGenTLLib& lib = loop.Lib();
    const DS_HANDLE stream = loop.Stream();
    CBufferInformationFromHandle describer(stream, nullptr, lib);
    const double seconds = loop.Run([&] { measure.Begin(); },
                                    [&](BUFFER_HANDLE buffer) {
                                        measure.Take(BufferU64(lib, stream, buffer, BUFFER_INFO_TIMESTAMP));
                                        if (recordTimer && measure.Measuring) {
                                            const int64_t before = NowNs();
                                            describer.Describe(stream, buffer);
                                            recordTimer->LatencyNs[recordTimer->Frames++ % kMaxFrames] =
                                                NowNs() - before;
                                        }
                                    });
    measure.End();
    fps = measure.Frames / seconds;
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
double LibraryRun(const BENCH_PRODUCER& producer, ZvSim::CSimCamera& camera, MEASURE& measure) {
    CTLManager::GetInstance().DoInit({CtiFileName(producer)});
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
    measure.CameraOffsetNs = TimestampOriginNs(producer, camera);
    std::this_thread::sleep_for(std::chrono::duration<double>(WarmUpSeconds()));
    const auto measureStart = Clock::now();
    measure.Begin();
    std::this_thread::sleep_for(std::chrono::duration<double>(MeasureSeconds()));
    measure.End();
    const double fps = measure.Frames / std::chrono::duration<double>(Clock::now() - measureStart).count();
    remote.DoSendCommand("AcquisitionStop");
    stream->DoStopDataStreamAcquisition();
    device->DoCloseDevice();
    CTLManager::GetInstance().DoUninit();
    return fps;
}

struct ROUNDS {
    std::vector<double> Fps, Median, P99, Allocations;

    void Add(double fps, MEASURE& measure) {
        Fps.push_back(fps);
        Median.push_back(measure.Percentile(0.5));
        P99.push_back(measure.Percentile(0.99));
        Allocations.push_back(measure.AllocationsPerFrame);
    }
};

// false when the producer does not open data streams.
bool RunProducer(const BENCH_PRODUCER& producer) {
    std::string why;
    const std::unique_ptr<CBenchCamera> added = producer.AddCamera("TLBENCH", &why);
    ZvSim::CSimCamera* const camera = added ? added->Simulated() : nullptr;
    if (camera == nullptr) {
        std::printf("%s skipped: %s\n", producer.Name,
                    added ? "the latencies need the camera's clock, in another process here" : why.c_str());
        return false;
    }

    ROUNDS bareRounds;
    ROUNDS libraryRounds;
    std::vector<double> ratios, addedMedian, addedAllocations;
    for (int round = 0; round < Rounds(); ++round) {
        MEASURE bare;
        MEASURE client;
        double bareFps = 0;
        double clientFps = 0;
        if (!RunRound(
                round, [&] { return ProducerRun(producer, *camera, bare, bareFps); },
                [&] { clientFps = LibraryRun(producer, *camera, client); })) {
            std::printf("%s skipped: the producer does not open data streams\n", producer.Name);
            return false;
        }
        bareRounds.Add(bareFps, bare);
        libraryRounds.Add(clientFps, client);
        ratios.push_back(clientFps / bareFps);
        addedMedian.push_back(libraryRounds.Median.back() - bareRounds.Median.back());
        addedAllocations.push_back(client.AllocationsPerFrame - bare.AllocationsPerFrame);
        std::printf("%s round %d: producer %.1f frames/s, library %.1f frames/s, ratio %.3f; latency median %.1f and "
                    "%.1f us (added %.1f us), p99 %.1f and %.1f us; allocations per frame %.3f and %.3f\n",
                    producer.Name, round + 1, bareFps, clientFps, clientFps / bareFps, bareRounds.Median.back(),
                    libraryRounds.Median.back(), addedMedian.back(), bareRounds.P99.back(), libraryRounds.P99.back(),
                    bare.AllocationsPerFrame, client.AllocationsPerFrame);
    }
    std::printf("%s: ", producer.Name);
    PrintSetup();
    std::printf("  producer loop : %.1f frames/s, %.3f allocations per frame\n", Median(bareRounds.Fps),
                Median(bareRounds.Allocations));
    std::printf("  library       : %.1f frames/s (callback), %.3f allocations per frame\n", Median(libraryRounds.Fps),
                Median(libraryRounds.Allocations));
    std::printf("  ratio         : %.3f (median of the rounds' ratios)\n", Median(ratios));
    const char* stamp = producer.HostTimestamps ? "delivery" : "leader  ";
    std::printf("  %s to EventGetData return : median %.1f us, p99 %.1f us\n", stamp, Median(bareRounds.Median),
                Median(bareRounds.P99));
    std::printf("  %s to callback entry      : median %.1f us, p99 %.1f us\n", stamp, Median(libraryRounds.Median),
                Median(libraryRounds.P99));
    std::printf("  added after the new-buffer event: %.1f us to the median latency, %.3f allocations per frame "
                "(medians of the rounds' differences)\n",
                Median(addedMedian), Median(addedAllocations));
    MEASURE bare;
    MEASURE record;
    double fps = 0;
    ProducerRun(producer, *camera, bare, fps, &record);
    std::printf("  record per frame (the library's work before the callback: the producer's one-query record, else "
                "17 queries): median %.1f us, p99 %.1f us\n",
                record.Percentile(0.5), record.Percentile(0.99));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<BENCH_PRODUCER> producers = ProducersFromOptions(
        argc, argv,
        "Frames of a simulated 2048x2048 Mono8 camera (simulated USB links unpaced) through the client\n"
        "library's data stream to a callback against the producer's own delivery loop, in 7 alternating\n"
        "rounds of 2 s per side: frames/s and their ratio, heap allocations per frame, the median and p99\n"
        "latency from the frame's time stamp on each side, what the library adds to the median within each\n"
        "round, and the cost of the library's record per frame. Each round is printed as it ends; a producer\n"
        "that cannot run here prints a skip line. Default plan: about 1 minute per producer.");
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
