// Our stand-in for the maker's USB3 Vision kernel driver: it claims the simulated
// cameras' device paths and serves the driver's seven I/O controls on them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ZvU3VDriver {

// Makes the driver's device paths openable in this module; safe to call any number of times.
void LoadDriver();

// Why this thread's last open of a camera path failed, in words; empty when the system error
// code says it all.
std::string OpenFailureText();
// Stream requests of up to `requestSize` bytes that the camera of this path may keep in flight at
// once, at most `wanted`: cameras on the USB bus share the kernel's usbfs memory limit.
uint32_t StreamRequestLimit(const std::string& devicePath, uint32_t requestSize, uint32_t wanted);
// Changes whenever a camera on the USB bus opens or closes, and with it what StreamRequestLimit
// gives each camera.
uint32_t UsbfsShareGeneration();
// That limit in bytes, as last read; 0: none.
uint64_t UsbfsMemoryLimit();
// A transfer that limit refused, in words: the limit and how to raise it.
std::string UsbfsMemoryLimitText();
// Whether the thread that reaps the USB bus's finished transfers has finished a look for them that
// began at or after `since`; true when none runs. Until it has, a transfer that seems late may
// have ended unseen, while the machine kept that thread from running.
bool UsbfsCompletionsLookedSince(std::chrono::steady_clock::time_point since);

}  // namespace ZvU3VDriver
