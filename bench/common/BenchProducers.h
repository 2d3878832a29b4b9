// The producers that the client-library benchmarks run against, each with its simulated camera,
// and the options that pick them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/SimCamera.h"

namespace ZvBench {

struct BENCH_PRODUCER {
    const char* Name;     // as --producer takes it
    const char* CtiPath;  // the producer file; the client library finds it by its file name
    // Puts a camera into the simulator; it leaves when the last copy of the pointer goes.
    std::shared_ptr<ZvSim::CSimCamera> (*AddCamera)(const ZvSim::CAMERA_IDENTITY& identity);
    // The frames' time stamps: the host's steady clock when the producer delivers the frame
    // (a camera without a clock), or else the camera's clock at the frame's leader.
    bool HostTimestamps;
};

// The producers to run from the command line: every one built, or those named by --producer (may
// repeat). --help prints the usage with the program's own description and the producers, and
// exits; an unknown option or producer prints the usage and exits with 2.
std::vector<BENCH_PRODUCER> ProducersFromOptions(int argc, char** argv, const char* description);

// The producer's file name, what the client library's initialisation takes.
std::string CtiFileName(const BENCH_PRODUCER& producer);

}  // namespace ZvBench
