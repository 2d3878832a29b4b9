/*
 * Finds chunks from the end of the data, since each tag follows its chunk and only the last tag's
 * position is known. A first pass checks and counts, and a second fills the caller's array.
 */
#include "ChunkWalker.h"

namespace GenICam {
namespace Client {

namespace {

constexpr uint64_t kTagSize = 8;
constexpr uint64_t kMinStep = 12;  // a tag and the smallest chunk

uint32_t LittleEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// One pass; records only when entries is given.
CHUNK_WALK Walk(const uint8_t* data, uint64_t size, SINGLE_CHUNK_DATA* entries, size_t* pCount) {
    uint64_t remaining = size;
    size_t count = 0;
    // With 24 bytes holding two chunks of 4, remaining goes 24, 12, 0 and the recorded offsets are
    // 12 and 0.
    while (remaining >= kMinStep) {
        const uint8_t* tag = data + remaining - kTagSize;
        const uint64_t id = LittleEndian32(tag);
        const uint64_t length = LittleEndian32(tag + 4);
        if (length < 4 || length % 4 != 0) return CHUNK_WALK::BadLength;
        const uint64_t step = length + kTagSize;
        if (step > remaining) return CHUNK_WALK::NotAtStart;
        if (count == kMaxChunks) return CHUNK_WALK::TooMany;
        remaining -= step;
        if (entries != nullptr)
            entries[count] = SINGLE_CHUNK_DATA{id, static_cast<ptrdiff_t>(remaining), static_cast<size_t>(length)};
        ++count;
    }
    // Leftover bytes too few for another chunk mean the tags did not lead back to the start.
    if (remaining != 0) return CHUNK_WALK::NotAtStart;
    *pCount = count;
    return CHUNK_WALK::Ok;
}

}  // namespace

CHUNK_WALK WalkChunks(const uint8_t* data, uint64_t size, SINGLE_CHUNK_DATA* entries, size_t capacity,
                      size_t* pCount) {
    size_t count = 0;
    const CHUNK_WALK result = Walk(data, size, nullptr, &count);
    if (result != CHUNK_WALK::Ok) return result;
    *pCount = count;
    // Recording waits for a complete successful pass, so a refused walk leaves the array
    // untouched.
    if (entries != nullptr && capacity >= count) Walk(data, size, entries, &count);
    return CHUNK_WALK::Ok;
}

}  // namespace Client
}  // namespace GenICam
