/*
 * Replaces the program's malloc, calloc and realloc with versions that bump one shared counter,
 * then let glibc allocate.
 */
#include "AllocationCount.h"

#include <atomic>
#include <cstddef>

// Calling plain malloc from the replacement would recurse forever.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

extern "C" void* malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
// Counts calls, not live blocks: growing one block twice adds two, even if it fails.
extern "C" void* realloc(void* pointer, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

namespace ZvBench {

uint64_t Allocations() { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace ZvBench
