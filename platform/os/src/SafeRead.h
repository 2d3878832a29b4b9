// Reading memory that may not be mapped, without faulting.
#pragma once

#include <cstddef>

namespace ZvOS {

// Copies size bytes from address; false when any of them is not readable.
bool SafeRead(const void* address, void* copy, size_t size);

}  // namespace ZvOS
