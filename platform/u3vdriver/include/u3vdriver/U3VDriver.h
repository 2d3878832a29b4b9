// Our stand-in for the maker's USB3 Vision kernel driver: it claims the simulated
// cameras' device paths and serves the driver's seven I/O controls on them.
#pragma once

namespace ZvU3VDriver {

// Makes the driver's device paths openable in this module; safe to call any number of times.
void LoadDriver();

}  // namespace ZvU3VDriver
