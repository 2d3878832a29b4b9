#include "common/FrameData.h"

#include <atomic>

namespace MainSpace {

static std::atomic<uint64_t> g_allocations{0};

uint8_t* AllocFrameBuffer(size_t size)
{
    uint8_t* buffer = new uint8_t[size];
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return buffer;
}

void FreeFrameBuffer(uint8_t* buffer)
{
    delete[] buffer;
}

uint64_t GetFrameBufferAllocations()
{
    return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace MainSpace
