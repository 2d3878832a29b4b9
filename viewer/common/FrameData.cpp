#include "common/FrameData.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace MainSpace {

namespace {

std::atomic<uint64_t> g_allocations{0};

// A 12 MiB RGB frame spans 3,072 small pages, more than the TLB holds, and the converter walks
// its source bottom-up: frames of a large page or more start on a large-page boundary and ask
// the kernel for large pages, which it may grant or not.
constexpr size_t kLargePage = size_t(2) << 20;

}  // namespace

uint8_t* AllocFrameBuffer(size_t size)
{
    void* buffer = nullptr;
    if (size > SIZE_MAX - kLargePage) {
        throw std::bad_alloc();  // its rounding up would wrap
    }
    if (size >= kLargePage) {
        const size_t rounded = (size + kLargePage - 1) & ~(kLargePage - 1);
        buffer = std::aligned_alloc(kLargePage, rounded);
        if (buffer != nullptr) {
            madvise(buffer, rounded, MADV_HUGEPAGE);  // only a hint: small pages serve as well
        }
    } else {
        buffer = std::malloc(size == 0 ? 1 : size);
    }
    if (buffer == nullptr) {
        throw std::bad_alloc();
    }
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return static_cast<uint8_t*>(buffer);
}

void FreeFrameBuffer(uint8_t* buffer)
{
    std::free(buffer);
}

uint64_t GetFrameBufferAllocations()
{
    return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace MainSpace
