// What a test can tell the fake producer; exported by it and found by name.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
typedef void (*PFakeTL_Reset)();
// From now on the function answers code and sets text as the calling thread's last error.
typedef void (*PFakeTL_SetResult)(const char* function, int32_t code, const char* text);
// The single URL of every port; null leaves the ports without URLs.
typedef void (*PFakeTL_SetUrl)(const char* url);
typedef void (*PFakeTL_SetPortName)(const char* name);
// Port memory: reads and writes must fall inside one block set here.
typedef void (*PFakeTL_SetMemory)(uint64_t address, const void* data, size_t size);
typedef bool (*PFakeTL_GetMemory)(uint64_t address, void* data, size_t size);
typedef uint32_t (*PFakeTL_CallCount)(const char* function);
}
