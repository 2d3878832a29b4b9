// The producers that the client-library benchmarks run against, each with its simulated camera,
// and the options that pick them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimCamera.h"

namespace ZvBench {

// The camera of one producer's rounds: a simulated camera in this process, or zvgigesim in a
// network namespace of its own, reached from a thread inside it. It leaves with the object.
class CBenchCamera {
public:
    virtual ~CBenchCamera() = default;
    CBenchCamera(const CBenchCamera&) = delete;
    CBenchCamera& operator=(const CBenchCamera&) = delete;

    const std::string& SerialNumber() const { return m_serialNumber; }
    // Runs the work where the camera can be reached, and waits for it.
    virtual void Run(const std::function<void()>& work) { work(); }
    // The camera when it lives in this process (its clock can be read), else null.
    virtual ZvSim::CSimCamera* Simulated() { return nullptr; }

protected:
    explicit CBenchCamera(std::string serialNumber) : m_serialNumber(std::move(serialNumber)) {}

private:
    std::string m_serialNumber;
};

struct BENCH_PRODUCER {
    const char* Name;     // as --producer takes it
    const char* CtiPath;  // the producer file; the client library finds it by its file name
    // The camera, with a serial number made of the prefix where the camera takes one; null, with
    // the reason in *why, where it cannot be made here.
    std::unique_ptr<CBenchCamera> (*AddCamera)(const std::string& serialPrefix, std::string* why);
    // The frames' time stamps: the host's steady clock when the producer delivers the frame
    // (a camera without a clock), or else the camera's clock at the frame's leader.
    bool HostTimestamps;
    // A software-trigger rate that every consumer keeps up with, so that each receiving thread
    // sleeps once a frame: what one adds over the other is then work, not a different rhythm.
    // The same for every producer: a thread that sleeps longer between frames finds more of its
    // caches cold, which would count as work one producer's path adds over another's.
    double PacedFramesPerSecond;
    // Width and height of the paced frames: less than the full 2048 where the camera cannot
    // deliver full frames at that rate (GigE: 2048x2048 at 1000 frames/s would be 4.2 GB/s).
    int64_t PacedFrameSide;
};

// The producers to run from the command line: every one built, or those named by --producer (may
// repeat); --brief as every benchmark takes it. --help prints the usage with the program's own
// description and the producers, and exits; an unknown option or producer prints the usage and
// exits with 2. Makes standard output line-buffered.
std::vector<BENCH_PRODUCER> ProducersFromOptions(int argc, char** argv, const char* description);

// The producer's file name, what the client library's initialisation takes.
std::string CtiFileName(const BENCH_PRODUCER& producer);

}  // namespace ZvBench
