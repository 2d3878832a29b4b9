// Frames from the same simulated camera model through ZvU3VTL.cti, once on the simulated cameras'
// own bus and once on an emulated USB bus through the usbfs backend: what the backend and the
// emulation add per frame.
#include <cstdlib>

#include "ProducerStreamBench.h"
#include "UsbfsTestbed.h"
#include "sim/U3VSim.h"

int main(int argc, char** argv) {
    CUsbfsTestbed::EnterMockEnvironment(argc, argv);
    setenv("ZV_U3V_USB", "1", 1);
    setenv("ZV_U3V_CACHE_DIR", "/tmp", 0);
    unsetenv("ZV_SIM_U3V");
    CUsbfsTestbed bed;
    const STREAM_BENCH_FAMILY simulated{"simulated", "VirtualKey", [](const ZvSim::CAMERA_IDENTITY& identity) {
                                            const auto camera = ZvSim::U3VAddCamera(identity);
                                            return std::shared_ptr<void>(camera.get(), [camera](void*) {
                                                ZvSim::U3VRemoveCamera(camera);
                                            });
                                        }};
    const STREAM_BENCH_FAMILY usbfs{"usbfs", "VirtualKey", [&bed](const ZvSim::CAMERA_IDENTITY& identity) {
                                        auto camera = std::make_shared<ZvSim::CU3VSimDevice>(identity);
                                        bed.Plug(camera, 1);
                                        return std::shared_ptr<void>(camera);
                                    }};
    return RunProducerStreamComparison(simulated, usbfs, argc > 1 ? std::atof(argv[1]) : 10.0);
}
