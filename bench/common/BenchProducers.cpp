/*
 * Keeps the table of producers compiled in, makes a simulated camera for each, and picks entries
 * from the command line. ProducersFromOptions() returns copies of table entries; an entry's
 * AddCamera then gives an object whose lifetime is the camera's: destroying it removes the camera
 * or stops the simulator process. In-process cameras run work directly, while the GigE one moves
 * it into the namespace that reaches the simulator, so callers go through Run() in either case.
 */
#include "BenchProducers.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "BenchArguments.h"
#include "BenchCommon.h"
#include "sim/U3VSim.h"
#include "sim/USB2Sim.h"
#ifdef ZV_GIGE_CTI_PATH
#include "NetNamespace.h"
#endif

namespace ZvBench {

namespace {

// A simulated camera of this process, kept while the object lives.
class CInProcessCamera : public CBenchCamera {
public:
    CInProcessCamera(const std::string& serialNumber, std::shared_ptr<void> owner, ZvSim::CSimCamera& camera)
        : CBenchCamera(serialNumber), m_owner(std::move(owner)), m_camera(camera) {}
    ZvSim::CSimCamera* Simulated() override { return &m_camera; }

private:
    // Removes the camera when released; its deleter holds the device, which keeps the reference in
    // m_camera valid until then.
    std::shared_ptr<void> m_owner;
    ZvSim::CSimCamera& m_camera;
};

std::unique_ptr<CBenchCamera> AddU3VCamera(const std::string& serialPrefix, std::string*) {
    const ZvSim::CAMERA_IDENTITY identity = CameraIdentity(serialPrefix);
    const std::shared_ptr<ZvSim::CU3VSimDevice> device = ZvSim::U3VAddCamera(identity);
    // The pointer itself frees nothing: the deleter ignores its argument and takes the camera out
    // of the simulator. The device it captured by value is let go only when the deleter is
    // destroyed.
    const std::shared_ptr<void> owner(device.get(), [device](void*) { ZvSim::U3VRemoveCamera(device); });
    return std::make_unique<CInProcessCamera>(identity.SerialNumber, owner, device->Camera());
}

#ifdef ZV_USB2_CTI_PATH
std::unique_ptr<CBenchCamera> AddUSB2Camera(const std::string& serialPrefix, std::string*) {
    const ZvSim::CAMERA_IDENTITY identity = CameraIdentity(serialPrefix);
    const std::shared_ptr<ZvSim::CUSB2SimCamera> camera = ZvSim::USB2AddCamera(identity);
    const std::shared_ptr<void> owner(camera.get(), [camera](void*) { ZvSim::USB2RemoveCamera(camera); });
    return std::make_unique<CInProcessCamera>(identity.SerialNumber, owner, camera->Camera());
}
#endif

#ifdef ZV_GIGE_CTI_PATH
// zvgigesim (2048x2048 Mono8 by default, unpaced: 512x512 at 1000 frames/s is more than a 1 Gb/s
// link carries) across a veth pair between two namespaces of the run's own, so that neither
// discovery nor frames reach the machine's network; discovery looks on the host end only while the
// camera lives.
class CGigESimCamera : public CBenchCamera {
public:
    // m_pair is constructed before this body runs, so it is ready for Spawn(). The serial number
    // is fixed; AddGigECamera ignores the prefix it is given.
    CGigESimCamera() : CBenchCamera("GESIM0001") {
        m_simulator = m_pair.Spawn(m_pair.CameraNamespace(),
                                   {ZV_GIGESIM_PATH, "-i", m_pair.CameraInterface(), "-a", "192.168.77.2/24", "-f", "1",
                                    "-l", "unpaced"});
        setenv("ZV_GIGE_ADAPTERS", m_pair.HostInterface().c_str(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a start-up wait, not a measurement
    }
    ~CGigESimCamera() override {
        // The simulator is stopped while m_pair still exists; the pair itself goes after this
        // body.
        m_pair.Stop(m_simulator);
        setenv("ZV_GIGE_ADAPTERS", "", 1);
    }
    void Run(const std::function<void()>& work) override { m_pair.RunIn(m_pair.HostNamespace(), work); }

private:
    ZvTest::CNetnsPair m_pair;
    pid_t m_simulator = -1;
};

std::unique_ptr<CBenchCamera> AddGigECamera(const std::string&, std::string* why) {
    *why = ZvTest::NamespaceUnavailableReason();
    // An empty reason means that namespaces can be used; otherwise the null result goes with the
    // text in *why, so why must point to a string.
    return why->empty() ? std::make_unique<CGigESimCamera>() : nullptr;
}
#endif

const std::vector<BENCH_PRODUCER>& BuiltProducers() {
    // Built once, at the first call. This order is the one a benchmark without --producer gets,
    // and --producer is compared with the first field.
    static const std::vector<BENCH_PRODUCER> producers = {
        {"u3v", ZV_CTI_PATH, AddU3VCamera, false, 1000, 2048},
#ifdef ZV_USB2_CTI_PATH
        {"usb2", ZV_USB2_CTI_PATH, AddUSB2Camera, true, 1000, 2048},
#endif
#ifdef ZV_GIGE_CTI_PATH
        {"gige", ZV_GIGE_CTI_PATH, AddGigECamera, false, 1000, 512},
#endif
    };
    return producers;
}

[[noreturn]] void Usage(const char* program, const char* description, int status) {
    std::printf("usage: %s [--producer NAME]... [--brief] [--help]\n%s\n\n", program, description);
    std::printf("  --producer NAME  run against this producer only (may repeat); default: all of them\n");
    std::printf("  --brief          a short plan that still measures, for ctest; its figures are rough\n");
    std::printf("  --help           print this and exit\n\nproducers:");
    for (const BENCH_PRODUCER& producer : BuiltProducers()) {
        std::printf(" %s", producer.Name);
    }
    std::printf("\n");
    std::exit(status);
}

}  // namespace

std::vector<BENCH_PRODUCER> ProducersFromOptions(int argc, char** argv, const char* description) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<BENCH_PRODUCER> chosen;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            Usage(argv[0], description, 0);
        }
        if (std::strcmp(argv[i], "--brief") == 0) {
            BriefFlag() = true;
            continue;
        }
        // What is left must be --producer with a name after it. As the last argument it has none
        // and ends in the usage, so argv[++i] below stays on a real argument.
        if (std::strcmp(argv[i], "--producer") != 0 || i + 1 == argc) {
            Usage(argv[0], description, 2);
        }
        const char* name = argv[++i];
        bool known = false;
        for (const BENCH_PRODUCER& producer : BuiltProducers()) {
            if (std::strcmp(producer.Name, name) == 0) {
                // Order and repeats are kept: --producer u3v given twice yields the entry twice.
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
