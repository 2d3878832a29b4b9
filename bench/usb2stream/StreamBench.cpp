// Frames from a simulated USB2 camera through ZvUSBTL.cti, against memcpy.
#include "ProducerStreamBench.h"
#include "sim/USB2Sim.h"

// Runs the shared stream bench on cameras that its factory adds to the simulation on request.
int main(int argc, char** argv) {
    return RunProducerStreamBench({"USB2", "RkUSBBase", [](const ZvSim::CAMERA_IDENTITY& identity) {
                                       const auto camera = ZvSim::USB2AddCamera(identity);
                                       // The deleter ignores its argument and removes the captured
                                       // camera, which the capture also keeps alive.
                                       return std::shared_ptr<void>(camera.get(), [camera](void*) {
                                           ZvSim::USB2RemoveCamera(camera);
                                       });
                                   }},
                                  argc, argv);
}
