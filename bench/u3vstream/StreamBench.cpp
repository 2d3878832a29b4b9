// Frames from a simulated USB3 Vision camera through ZvU3VTL.cti, against memcpy.
#include <cstdlib>

#include "ProducerStreamBench.h"
#include "sim/U3VSim.h"

// Hands the shared stream bench a factory that adds a simulated camera and returns a handle whose
// release removes that camera again.
int main(int argc, char** argv) {
    // The final 0 keeps a cache directory that the caller has already set.
    setenv("ZV_U3V_CACHE_DIR", "/tmp", 0);
    return RunProducerStreamBench({"USB3", "VirtualKey", [](const ZvSim::CAMERA_IDENTITY& identity) {
                                       const auto camera = ZvSim::U3VAddCamera(identity);
                                       return std::shared_ptr<void>(camera.get(), [camera](void*) {
                                           ZvSim::U3VRemoveCamera(camera);
                                       });
                                   }},
                                  argc, argv);
}
