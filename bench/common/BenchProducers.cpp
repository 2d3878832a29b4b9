#include "BenchProducers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "sim/U3VSim.h"
#include "sim/USB2Sim.h"

namespace ZvBench {

namespace {

std::shared_ptr<ZvSim::CSimCamera> AddU3VCamera(const ZvSim::CAMERA_IDENTITY& identity) {
    const std::shared_ptr<ZvSim::CU3VSimDevice> device = ZvSim::U3VAddCamera(identity);
    const std::shared_ptr<void> owner(device.get(), [device](void*) { ZvSim::U3VRemoveCamera(device); });
    return std::shared_ptr<ZvSim::CSimCamera>(owner, &device->Camera());
}

#ifdef ZV_USB2_CTI_PATH
std::shared_ptr<ZvSim::CSimCamera> AddUSB2Camera(const ZvSim::CAMERA_IDENTITY& identity) {
    const std::shared_ptr<ZvSim::CUSB2SimCamera> camera = ZvSim::USB2AddCamera(identity);
    const std::shared_ptr<void> owner(camera.get(), [camera](void*) { ZvSim::USB2RemoveCamera(camera); });
    return std::shared_ptr<ZvSim::CSimCamera>(owner, &camera->Camera());
}
#endif

const std::vector<BENCH_PRODUCER>& BuiltProducers() {
    static const std::vector<BENCH_PRODUCER> producers = {
        {"u3v", ZV_CTI_PATH, AddU3VCamera, false},
#ifdef ZV_USB2_CTI_PATH
        {"usb2", ZV_USB2_CTI_PATH, AddUSB2Camera, true},
#endif
    };
    return producers;
}

[[noreturn]] void Usage(const char* program, const char* description, int status) {
    std::printf("usage: %s [--producer NAME]... [--help]\n%s\n\n", program, description);
    std::printf("  --producer NAME  run against this producer only (may repeat); default: all of them\n");
    std::printf("  --help           print this and exit\n\nproducers:");
    for (const BENCH_PRODUCER& producer : BuiltProducers()) {
        std::printf(" %s", producer.Name);
    }
    std::printf("\n");
    std::exit(status);
}

}  // namespace

std::vector<BENCH_PRODUCER> ProducersFromOptions(int argc, char** argv, const char* description) {
    std::vector<BENCH_PRODUCER> chosen;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            Usage(argv[0], description, 0);
        }
        if (std::strcmp(argv[i], "--producer") != 0 || i + 1 == argc) {
            Usage(argv[0], description, 2);
        }
        const char* name = argv[++i];
        bool known = false;
        for (const BENCH_PRODUCER& producer : BuiltProducers()) {
            if (std::strcmp(producer.Name, name) == 0) {
                chosen.push_back(producer);
                known = true;
            }
        }
        if (!known) {
            Usage(argv[0], description, 2);
        }
    }
    return chosen.empty() ? BuiltProducers() : chosen;
}

std::string CtiFileName(const BENCH_PRODUCER& producer) {
    return std::filesystem::path(producer.CtiPath).filename().string();
}

}  // namespace ZvBench
