// Frames per second of one simulated 2048x2048 Mono8 camera delivered through the viewer's device
// module to a counting new-frame function, against the client library's own callback in the same
// run, in alternating rounds; and the median time to open the camera in control mode.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "BenchArguments.h"
#include "BenchCommon.h"
#include "SimulatedLinks.h"
#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "ZorvinViewDeviceModule/GcManager.h"

namespace {

// Counts frames from two delivery routes in one shared counter, which is never reset, and turns
// its growth into a rate. main opens one simulated camera through the manager, times repeated
// opens, then leaves it open for the rounds. Each round runs the manager's acquisition and the
// stream's own callback through Measure, which stops one side before returning, so the two sides
// do not stream together.
std::atomic<uint64_t> g_Frames{0};

void CountFrame(WN_FRAME_DATA*) {
    // Relaxed order is enough because only the number matters; no other data is published through
    // the counter.
    g_Frames.fetch_add(1, std::memory_order_relaxed);
}

class CCountingCallback : public INewBufferCallback {
public:
    // The count lives in the global, so a clone has no state to carry over.
    IEventCallback* Clone() const override { return new CCountingCallback; }
    void OnNewBuffer(const BUFFER_MODULE_INFO*) override { g_Frames.fetch_add(1, std::memory_order_relaxed); }
};

// Frames per second over the measuring window, after the warm-up.
template <class Start, class Stop>
double Measure(Start start, Stop stop) {
    start();
    std::this_thread::sleep_for(std::chrono::duration<double>(ZvBench::WarmUpSeconds()));
    // Frames of the warm-up are left out by subtraction: a count of 100 here and 500 at the end, 2
    // s apart, gives 200 frames/s.
    const uint64_t first = g_Frames.load();
    const auto begin = ZvBench::Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(ZvBench::MeasureSeconds()));
    const uint64_t last = g_Frames.load();
    // The elapsed time is measured, not assumed, since a sleep may last longer than requested.
    const double seconds = std::chrono::duration<double>(ZvBench::Clock::now() - begin).count();
    stop();
    return (last - first) / seconds;
}

// Takes the message by reference, so a call that fills error while the condition is evaluated
// still has its new text printed here.
void Require(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "%s\n", what.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ZvBench::TakeNoArguments(argc, argv,
                             {"", "Delivers a simulated 2048x2048 Mono8 camera through the viewer's device module and through the\n"
                                  "client library's own callback in alternating rounds; prints frames/s of each, their paired ratio\n"
                                  "and the median time to open the camera in control mode.\n"});
    ZvBench::SetUpEnvironment();
    ZvBench::UnpaceSimulatedLinks();
    ZvSim::U3VAddCamera(ZvBench::CameraIdentity("DMB"));
    CGcManager* manager = CGcManager::GetInstance();
    std::string error;
    Require(manager->Init({"ZvU3VTL.cti"}, error), error);
    bool changed = false;
    manager->UpdateDeviceList(1000, changed);
    const std::vector<CDevicePointer> devices = CGcManager::CollectCurrentDevices();
    Require(!devices.empty(), "no camera");
    const CDevicePointer device = devices.front();
    manager->SetCurrentGcObject(device);

    std::vector<double> openMs;
    for (int open = 0; open < 20; ++open) {
        const auto begin = ZvBench::Clock::now();
        Require(manager->OpenDevice(3, error), error);
        // The sample is taken before the close below, so closing does not count as opening time.
        openMs.push_back(std::chrono::duration<double, std::milli>(ZvBench::Clock::now() - begin).count());
        std::vector<CDataStreamPointer> closed;
        manager->CloseDevice(closed);
    }
    // The loop left the device closed; this open lasts through all rounds.
    Require(manager->OpenDevice(3, error), error);
    IFeatureControl* control = device->GetRemoteFeatureControl();
    // The size is set before the rounds because each library run reads PayloadSize afresh for its
    // buffers.
    control->DoSetInt("Width", ZvBench::kWidth);
    control->DoSetInt("Height", ZvBench::kHeight);
    const CDataStreamPointer stream = device->GetDataStreams().front();

    ZvBench::PrintSetup();
    std::vector<double> module, library, ratio;
    for (int round = 0; round < ZvBench::Rounds(); ++round) {
        double viaModule = 0;
        double viaLibrary = 0;
        auto runModule = [&] {
            viaModule = Measure([&] { Require(manager->StartAcquisition(&CountFrame, nullptr, error), error); },
                                [&] { manager->StopAcquisition(error); });
            // A failed start has already ended the process in Require.
            return true;
        };
        auto runLibrary = [&] {
            viaLibrary = Measure(
                [&] {
                    TLClass::CBufferInitInfo info;
                    info.SetPayloadSize(control->DoGetInt("PayloadSize"));
                    stream->RegisterNewBufferCallback(CCountingCallback());
                    // The stream is started before the camera is told to send, and stopped after
                    // it.
                    stream->DoStartDataStreamAcqusition(info);
                    control->DoSendCommand("AcquisitionStart");
                },
                [&] {
                    control->DoSendCommand("AcquisitionStop");
                    stream->DoStopDataStreamAcquisition();
                });
        };
        ZvBench::RunRound(round, runModule, runLibrary);
        module.push_back(viaModule);
        library.push_back(viaLibrary);
        // Dividing within a round pairs neighbouring runs, so slow drift of the host largely
        // cancels: 90 against 100 frames/s gives 0.9.
        ratio.push_back(viaModule / viaLibrary);
    }
    std::printf("device module: %.1f frames/s, client library callback: %.1f frames/s, ratio %.3f\n",
                ZvBench::Median(module), ZvBench::Median(library), ZvBench::Median(ratio));
    std::printf("open in control mode: median %.2f ms over %zu opens\n", ZvBench::Median(openMs), openMs.size());
    manager->CloseAllDevices();
    return 0;
}
