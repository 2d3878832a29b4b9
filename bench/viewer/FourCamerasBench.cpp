// Four simulated USB2 cameras at their default rates, each live in its own image window of the
// viewer's main window: the CPU the process uses (the cameras run in it too) over ten seconds,
// in CPUs, and the frames each camera delivered per second.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "MainWindowTestSupport.h"
#include "ProcessCpu.h"
#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "sim/USB2Sim.h"

namespace {

constexpr int kCameras = 4;
int WarmUpMs() { return ZvBench::Plan(2000, 1000); }
int MeasureMs() { return ZvBench::Plan(10000, 1000); }

// Every frame call of the base library answers with a frame while the cameras run.
uint64_t FramesDelivered() {
    return ZvSim::USB2CallCount(ZvSim::USB2_CALL::GetImage);
}

}  // namespace

int main(int argc, char** argv) {
    ZvBench::TakeNoArguments(argc, argv,
                             {"", "Opens four simulated USB2 cameras in the viewer's main window and acquires from all of them\n"
                                  "at their default rates; prints the process's CPU use and the frames per second. Needs a\n"
                                  "display (cmake/zv-xvfb-run.sh) and the variables of zorvin-env.sh.\n"});
    std::vector<std::shared_ptr<ZvSim::CUSB2SimCamera>> cameras;
    for (int n = 1; n <= kCameras; ++n)
        cameras.push_back(ZvSim::USB2AddCamera(ZvSim::USB2Identity("B" + std::to_string(getpid()) + "-" + std::to_string(n))));
    QApplication app(argc, argv);
    QApplication::setApplicationName("ZorvinView");
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    window->resize(1600, 1000);
    CObjTreeWnd* tree = window->GetDeviceListWnd()->GetTree();
    if (!QTest::qWaitFor([&] { return DeviceItems(tree).size() == size_t(kCameras); }, 20000)) {
        std::fprintf(stderr, "the viewer lists %zu cameras, not %d: are the variables of zorvin-env.sh set?\n",
                     DeviceItems(tree).size(), kCameras);
        return 1;
    }
    for (int i = 0; i < kCameras; ++i) {
        OpenDeviceItem(window, DeviceItems(tree)[size_t(i)]);
        Action(window, "Start &Acquisition")->trigger();
    }
    QTest::qWait(WarmUpMs());
    int acquiring = 0;
    for (const CDevicePointer& device : window->GetOpenDevices())
        acquiring += !device->GetDataStreams().empty() && device->GetDataStreams().front()->IsAcquiring();
    const double cpuStart = ZvBench::ProcessCpuSeconds();
    const uint64_t framesStart = FramesDelivered();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(MeasureMs());
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpus = (ZvBench::ProcessCpuSeconds() - cpuStart) / seconds;
    const double rate = (FramesDelivered() - framesStart) / seconds / kCameras;
    std::printf("%d of %d cameras acquiring (640x480 Mono8): %.0f frames/s each, viewer process %.2f CPUs\n",
                acquiring, kCameras, rate, cpus);
    for (const auto& camera : cameras)
        ZvSim::USB2RemoveCamera(camera);
    return acquiring == kCameras ? 0 : 1;
}
