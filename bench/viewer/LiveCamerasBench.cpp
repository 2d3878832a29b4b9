// Simulated cameras live in the viewer's main window, each in an image window of its own: the CPU
// the process uses (the cameras run in it too) over ten seconds, in CPUs, and the frames each
// camera delivered per second. First four USB2 cameras at their default rates, then the two
// USB3 Vision cameras the viewer shows by default (2048x2048 Mono8) in free run.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "MainWindowTestSupport.h"
#include "ProcessCpu.h"
#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "childwindow/AcquisitionWindow.h"
#include "sim/U3VSim.h"
#include "sim/USB2Sim.h"

namespace {

int WarmUpMs() { return ZvBench::Plan(2000, 1000); }
int MeasureMs() { return ZvBench::Plan(10000, 1000); }

struct ROW {
    const char* Name;
    int Cameras;
    // Adds the camera of this number; it leaves the simulator with the pointer.
    std::function<std::shared_ptr<void>(const std::string& serial)> Add;
};

std::shared_ptr<void> AddUSB2Camera(const std::string& serial) {
    const auto camera = ZvSim::USB2AddCamera(ZvSim::USB2Identity(serial));
    return std::shared_ptr<void>(camera.get(), [camera](void*) { ZvSim::USB2RemoveCamera(camera); });
}

std::shared_ptr<void> AddU3VCamera(const std::string& serial) {
    ZvSim::CAMERA_IDENTITY identity;
    identity.SerialNumber = serial;
    const auto camera = ZvSim::U3VAddCamera(identity);
    return std::shared_ptr<void>(camera.get(), [camera](void*) { ZvSim::U3VRemoveCamera(camera); });
}

// Every frame a camera delivered to the viewer's image windows.
uint64_t FramesDelivered(CMainWindow* window) {
    uint64_t frames = 0;
    for (CAcquisitionWindow* image : window->findChildren<CAcquisitionWindow*>())
        frames += image->GetAcquisitionCounter().GetTotal();
    return frames;
}

// False when not every camera was listed and acquiring.
bool Run(const ROW& row) {
    std::vector<std::shared_ptr<void>> cameras;
    for (int n = 1; n <= row.Cameras; ++n)
        cameras.push_back(row.Add("B" + std::to_string(getpid()) + "-" + std::to_string(n)));
    CListedWindow listed;
    CMainWindow* window = listed.Window;
    window->resize(1600, 1000);
    CObjTreeWnd* tree = window->GetDeviceListWnd()->GetTree();
    if (!QTest::qWaitFor([&] { return DeviceItems(tree).size() == size_t(row.Cameras); }, 20000)) {
        std::fprintf(stderr, "the viewer lists %zu cameras, not %d: are the variables of zorvin-env.sh set?\n",
                     DeviceItems(tree).size(), row.Cameras);
        return false;
    }
    // An open rebuilds the tree's items: each is looked up afresh.
    for (int i = 0; i < row.Cameras; ++i) {
        OpenDeviceItem(window, DeviceItems(tree)[size_t(i)]);
        Action(window, "Start &Acquisition")->trigger();
    }
    QTest::qWait(WarmUpMs());
    int acquiring = 0;
    for (const CDevicePointer& device : window->GetOpenDevices())
        acquiring += !device->GetDataStreams().empty() && device->GetDataStreams().front()->IsAcquiring();
    const double cpuStart = ZvBench::ProcessCpuSeconds();
    const uint64_t framesStart = FramesDelivered(window);
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(MeasureMs());
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpus = (ZvBench::ProcessCpuSeconds() - cpuStart) / seconds;
    const double rate = (FramesDelivered(window) - framesStart) / seconds / row.Cameras;
    std::printf("%d of %d %s acquiring: %.0f frames/s each, viewer process %.2f CPUs\n", acquiring, row.Cameras,
                row.Name, rate, cpus);
    return acquiring == row.Cameras;
}

}  // namespace

int main(int argc, char** argv) {
    ZvBench::TakeNoArguments(
        argc, argv,
        {"", "Opens simulated cameras in the viewer's main window and acquires from all of them: four USB2\n"
             "cameras at their default rates, then the two USB3 Vision cameras the viewer shows by default\n"
             "in free run. Prints the process's CPU use and the frames per second. Needs a display\n"
             "(cmake/zv-xvfb-run.sh) and the variables of zorvin-env.sh.\n"});
    QApplication app(argc, argv);
    QApplication::setApplicationName("ZorvinView");
    bool all = true;
    for (const ROW& row : {ROW{"USB2 cameras (640x480 Mono8)", 4, AddUSB2Camera},
                           ROW{"USB3 Vision cameras (2048x2048 Mono8, free run)", 2, AddU3VCamera}})
        all = Run(row) && all;
    return all ? 0 : 1;
}
