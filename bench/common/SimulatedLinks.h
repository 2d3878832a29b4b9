// The simulated USB cameras' links unpaced: where a benchmark sets our code against memcpy or a
// bare loop, the host's own work must set the pace, not a simulated link that holds frames back.
#pragma once

#include <cstdlib>

namespace ZvBench {

// For cameras made afterwards. Call it, or PaceSimulatedLinks, before any thread of the process
// reads the environment: once the names are there, a later call only replaces their values.
inline void UnpaceSimulatedLinks() {
    setenv("ZV_SIM_U3V_LINK", "unpaced", 1);
    setenv("ZV_SIM_USB2_LINK", "unpaced", 1);
}

// Paced as outside benchmarks, whatever the caller's environment says.
inline void PaceSimulatedLinks() {
    setenv("ZV_SIM_U3V_LINK", "paced", 1);
    setenv("ZV_SIM_USB2_LINK", "paced", 1);
}

}  // namespace ZvBench
