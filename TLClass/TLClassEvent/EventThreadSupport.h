// What both event watchers share: the pause after a failure that is not a time-out or a kill,
// so that a lost device cannot turn a time-critical thread into a busy loop.
#pragma once

#include <cstdint>

constexpr uint32_t kEventErrorBackoffMs = 500;
