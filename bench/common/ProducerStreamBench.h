// The stream benchmark every producer shares; a camera family's program says which camera to stream.
#pragma once

#include <functional>
#include <memory>

#include "sim/SimCamera.h"

struct STREAM_BENCH_FAMILY {
    const char* Name;
    const char* InterfaceID;  // the producer's interface the simulated camera appears on
    // Puts a simulated camera into the simulator; releasing the handle takes it out again.
    std::function<std::shared_ptr<void>(const ZvSim::CAMERA_IDENTITY&)> AddCamera;
};

// Takes the program's command line (none but --help and --brief).
int RunProducerStreamBench(const STREAM_BENCH_FAMILY& family, int argc, char** argv);
// Streams 2048x2048 Mono8 from each family in alternating rounds of the given time per side; prints
// each round, then frames/s, the process's CPU time per frame and the medians of the candidate's
// paired ratios to the reference. The caller unpaces the simulated links (SimulatedLinks.h).
int RunProducerStreamComparison(const STREAM_BENCH_FAMILY& reference, const STREAM_BENCH_FAMILY& candidate,
                                double seconds);
