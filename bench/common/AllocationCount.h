// Counts every heap allocation of the process, the producers', the simulators' and the client
// library's included: linking this replaces malloc, calloc and realloc for the whole program.
#pragma once

#include <cstdint>

namespace ZvBench {

uint64_t Allocations();

}  // namespace ZvBench
