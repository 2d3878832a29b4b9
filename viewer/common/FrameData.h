// The acquisition window's frame record and the one allocator of frame buffers. Buffers change
// hands between the frame queues and the plug-in stages, so whoever holds a record when it is
// discarded frees its buffer through FreeFrameBuffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct WN_FRAME_DATA {
    uint64_t ImageSize = 0;  // bytes in Buffer
    uint64_t Width = 0;
    uint64_t Height = 0;
    uint32_t PixelFormat = 0;
    uint8_t IsIncomplete = 0;
    uint8_t* Buffer = nullptr;
    void* UserPointer = nullptr;
    int64_t FrameNumber = -1;
};

namespace MainSpace {

// Throws std::bad_alloc when the buffer cannot be had.
uint8_t* AllocFrameBuffer(size_t size);
void FreeFrameBuffer(uint8_t* buffer);  // null is ignored
// Buffers allocated since the process started (for the benchmarks).
uint64_t GetFrameBufferAllocations();

struct FRAME_BUFFER_FREE {
    void operator()(uint8_t* buffer) const { FreeFrameBuffer(buffer); }
};
// Owns one buffer of AllocFrameBuffer.
using FrameBufferPtr = std::unique_ptr<uint8_t, FRAME_BUFFER_FREE>;

}  // namespace MainSpace

// Bytes lent by their owner, who leaves them unchanged while the loan lives; ending the loan (the
// last copy of Bytes going) gives them back. Empty when Bytes is null.
struct FRAME_LOAN {
    std::shared_ptr<const uint8_t> Bytes;
    uint64_t Size = 0;
};
