// Chunk tags walked backwards from the end of the delivered data: each chunk's data is followed
// by its 32-bit ChunkID and 32-bit ChunkLength, both little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

enum class CHUNK_WALK { Ok, BadLength, NotAtStart, TooMany };

// More chunks than any camera sends; a walk past it is refused.
constexpr size_t kMaxChunks = 1024;

// Counts the chunks into *pCount and, when entries is given and holds at least that many,
// records them, the last chunk of the data first. Nothing is recorded from a refused walk.
CHUNK_WALK WalkChunks(const uint8_t* data, uint64_t size, SINGLE_CHUNK_DATA* entries, size_t capacity,
                      size_t* pCount);

}  // namespace Client
}  // namespace GenICam
