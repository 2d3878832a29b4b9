// Conversions between Windows time values and the clocks of this system.
#pragma once

#include <cstdint>

#include "Waitable.h"

namespace ZvOS {

// 100-ns intervals between 1601-01-01 and 1970-01-01 (UTC).
constexpr int64_t EPOCH_DIFFERENCE_100NS = 116444736000000000LL;

// A waitable-timer due time (negative: relative 100-ns units; else absolute file time) on the steady clock.
CLOCK::time_point DueTimeToSteady(int64_t dueTime100ns);

}  // namespace ZvOS
