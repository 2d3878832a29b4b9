// The simulated USB cameras' links unpaced: where a benchmark sets our code against memcpy or a
// bare loop, the host's own work must set the pace, not a simulated link that holds frames back.
#pragma once

#include <cstdlib>

namespace ZvBench {

// For cameras made afterwards; call it before any thread of the process reads the environment.
inline void UnpaceSimulatedLinks() {
    setenv("ZV_SIM_U3V_LINK", "unpaced", 1);
    setenv("ZV_SIM_USB2_LINK", "unpaced", 1);
}

}  // namespace ZvBench
