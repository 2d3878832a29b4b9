// Frames from the same simulated camera model through ZvU3VTL.cti, once on the simulated cameras'
// own bus and once on an emulated USB bus through the usbfs backend: what the backend and the
// emulation add per frame.
#include <cstdlib>

#include "BenchArguments.h"
#include "ProducerStreamBench.h"
#include "SimulatedLinks.h"
#include "UsbfsTestbed.h"
#include "sim/U3VSim.h"

int main(int argc, char** argv) {
    const double seconds = ZvBench::TakeSeconds(
        argc, argv, 4.0,
        {"[seconds per side and round, default 4]",
         "Streams 2048x2048 Mono8 from one simulated camera model through ZvU3VTL.cti, on the simulated cameras'\n"
         "own bus and on an emulated USB bus through the usbfs backend (under umockdev-wrapper), in alternating\n"
         "rounds, with the simulated link unpaced. Prints each round as it ends, then frames/s and CPU time per\n"
         "frame of each side and the medians of the paired ratios.\n"});
    ZvBench::UnpaceSimulatedLinks();  // before the wrapper starts: names added under it would race its thread
    CUsbfsTestbed::EnterMockEnvironment(argc, argv);
    if (std::getenv("ZV_U3V_CACHE_DIR")[0] == '\0') setenv("ZV_U3V_CACHE_DIR", "/tmp", 1);
    unsetenv("ZV_SIM_U3V");
    CUsbfsTestbed bed;
    const STREAM_BENCH_FAMILY simulated{"simulated", "VirtualKey", [](const ZvSim::CAMERA_IDENTITY& identity) {
                                            const auto camera = ZvSim::U3VAddCamera(identity);
                                            return std::shared_ptr<void>(camera.get(), [camera](void*) {
                                                ZvSim::U3VRemoveCamera(camera);
                                            });
                                        }};
    // Each round plugs a camera into a port of its own and unplugs it afterwards.
    uint8_t port = 0;
    const STREAM_BENCH_FAMILY usbfs{"usbfs", "VirtualKey", [&bed, &port](const ZvSim::CAMERA_IDENTITY& identity) {
                                        auto camera = std::make_shared<ZvSim::CU3VSimDevice>(identity);
                                        bed.Plug(camera, ++port);
                                        return std::shared_ptr<void>(camera.get(), [&bed, camera](void*) {
                                            bed.Unplug(camera);
                                        });
                                    }};
    return RunProducerStreamComparison(simulated, usbfs, seconds);
}
