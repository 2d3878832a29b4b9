// Frames per second of the live view: a simulated 2048x2048 camera through the device module into
// a shown acquisition window, in BayerRG8 and Mono8, free-running and at AcquisitionFrameRate 30.
// For each run: frames acquired, converted and displayed per second, frames dropped because every
// raw frame was busy, the process's CPU use in CPUs, and its CPU time per acquired and per shown
// frame (the simulated camera runs in the same process, so its share is included): free-running,
// far more frames are acquired than shown, and per acquired frame alone the cost of a shown one
// would look small.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>


#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AcquisitionHarness.h"
#include "BenchArguments.h"
#include "BenchCommon.h"
#include "ProcessCpu.h"
#include "ZorvinViewDeviceModule/GcManager.h"
#include "sim/U3VSim.h"

namespace {

constexpr int kSize = ZvBench::kWidth;
int WarmUpMs() { return ZvBench::Plan(1000, 300); }
int MeasureMs() { return ZvBench::Plan(10000, 1000); }

// Counts the frames the processing thread finishes.
class CCountingWindow : public CHarnessWindow {
public:
    using CHarnessWindow::CHarnessWindow;
    std::atomic<uint64_t> Converted{0};

protected:
    void SetCurrentFrameNumber(int64_t frameNumber) override {
        if (frameNumber >= 0) {
            Converted.fetch_add(1, std::memory_order_relaxed);
        }
        CHarnessWindow::SetCurrentFrameNumber(frameNumber);
    }
};

struct COUNTS {
    uint64_t acquired, converted, displayed, dropped;
    double cpuSeconds;
};

COUNTS Read(CCountingWindow& window) {
    return {window.GetAcquisitionCounter().GetTotal(), window.Converted.load(), window.GetDisplayCounter().GetTotal(),
            window.GetDroppedFrameCount(), ZvBench::ProcessCpuSeconds()};
}

void Require(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "%s\n", what.c_str());
        std::exit(1);
    }
}

void Run(const CDevicePointer& device, const char* format, double frameRate) {
    IFeatureControl* control = device->GetRemoteFeatureControl();
    control->DoSetInt("Width", kSize);
    control->DoSetInt("Height", kSize);
    control->DoSetEnum("PixelFormat", control->DoGetEnumEntryValue("PixelFormat", format));
    control->DoSetBool("AcquisitionFrameRateEnable", frameRate > 0);
    if (frameRate > 0) {
        control->DoSetFloat("AcquisitionFrameRate", frameRate);
    }
    CCountingWindow window(QSize(1024, 1024));
    Require(QTest::qWaitForWindowExposed(&window), "window not shown");
    window.Camera = device;
    QString text;
    Require(window.SlotStartAcq(text), text.toStdString());
    std::string error;
    Require(CGcManager::GetInstance()->StartAcquisition(&CAcquisitionWindow::OnNewFrame, &window, error), error);
    QTest::qWait(WarmUpMs());
    const COUNTS first = Read(window);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(MeasureMs());
    const COUNTS last = Read(window);
    const double seconds = clock.nsecsElapsed() / 1e9;
    Require(CGcManager::GetInstance()->StopAcquisition(error), error);
    window.SlotStopAcq();

    const uint64_t acquired = last.acquired - first.acquired;
    const uint64_t shown = last.displayed - first.displayed;
    const double cpuMs = (last.cpuSeconds - first.cpuSeconds) * 1000;
    std::printf("%-9s %-6s %9.1f %9.1f %9.1f %8llu %6.2f %12.2f %12.2f\n", format,
                frameRate > 0 ? std::to_string(int(frameRate)).c_str() : "free", acquired / seconds,
                (last.converted - first.converted) / seconds, shown / seconds,
                static_cast<unsigned long long>(last.dropped - first.dropped), cpuMs / 1000 / seconds,
                acquired > 0 ? cpuMs / acquired : 0.0, shown > 0 ? cpuMs / shown : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    ZvBench::AnswerHelp(
        argc, argv,
        {"[Qt options]", "Shows a simulated 2048x2048 camera through the device module in an acquisition window, in\n"
                         "BayerRG8 and Mono8, free-running and at 30 frames/s; prints frames acquired, converted and shown\n"
                         "per second, dropped frames, the process's CPU use (CPUs) and its CPU time per acquired and per\n"
                         "shown frame, 10 s per run (under a minute in all). Needs a display (cmake/zv-xvfb-run.sh).\n"});
    QApplication app(argc, argv);
    ZvBench::SetUpEnvironment();
    auto camera = ZvSim::U3VAddCamera(ZvBench::CameraIdentity("LVB"));  // 2048 x 2048
    CGcManager* manager = CGcManager::GetInstance();
    std::string error;
    Require(manager->Init({"ZvU3VTL.cti"}, error), error);
    bool changed = false;
    manager->UpdateDeviceList(1000, changed);
    const std::vector<CDevicePointer> devices = CGcManager::CollectCurrentDevices();
    Require(!devices.empty(), "no camera");
    manager->SetCurrentGcObject(devices.front());
    Require(manager->OpenDevice(3, error), error);

    std::printf("%dx%d into a 1024x1024 window (50 %%), %.1f s per run after %.1f s warm-up\n", kSize, kSize,
                MeasureMs() / 1000.0, WarmUpMs() / 1000.0);
    std::printf("%-9s %-6s %9s %9s %9s %8s %6s %12s %12s\n", "format", "limit", "acq/s", "conv/s", "shown/s",
                "dropped", "CPUs", "cpu ms/acq", "cpu ms/shown");
    for (const char* format : {"BayerRG8", "Mono8"}) {
        for (double rate : {0.0, 30.0}) {
            Run(devices.front(), format, rate);
        }
    }
    manager->CloseAllDevices();
    return 0;
}
