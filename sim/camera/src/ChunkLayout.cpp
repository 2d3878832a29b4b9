/*
 * Works out how many bytes the chunks add to a block and derives an id that stands for their
 * arrangement. Both results depend only on the image size, the chunk mode and the chunk mask.
 */
#include "ChunkLayout.h"

#include "sim/SimCamera.h"

namespace ZvSim {

bool IsSelectableChunk(uint32_t chunkId) {
    return chunkId >= CHUNK_ID_TIMESTAMP && chunkId <= CHUNK_ID_EXPOSURE_TIME;
}

uint32_t ChunkDataLength(uint32_t chunkId) {
    switch (chunkId) {
    case CHUNK_ID_TIMESTAMP:
    case CHUNK_ID_FRAME_ID:
    case CHUNK_ID_EXPOSURE_TIME:
        return 8;
    case CHUNK_ID_WIDTH:
    case CHUNK_ID_HEIGHT:
    case CHUNK_ID_OFFSET_X:
    case CHUNK_ID_OFFSET_Y:
    case CHUNK_ID_PIXEL_FORMAT:
        return 4;
    default:
        return 0;
    }
}

uint64_t BlockSize(uint64_t imageSize, bool chunkModeActive, uint32_t chunkMask) {
    if (!chunkModeActive)
        return imageSize;
    // With chunk mode on, the image gets a tag too. An image of 100 bytes with the timestamp and
    // width chunks gives 100 + 8 + (8 + 8) + (4 + 8) = 136.
    uint64_t size = imageSize + CHUNK_TAG_SIZE;
    for (uint32_t id = CHUNK_ID_TIMESTAMP; id <= CHUNK_ID_EXPOSURE_TIME; ++id)
        if (chunkMask & (1u << id))
            size += ChunkDataLength(id) + CHUNK_TAG_SIZE;
    return size;
}

uint32_t ChunkLayoutId(uint64_t imageSize, bool chunkModeActive, uint32_t chunkMask) {
    if (!chunkModeActive)
        return 0;
    // FNV-1a over what decides the offsets of the chunks.
    uint32_t hash = 2166136261u;
    // Both parts are hashed as 64-bit values, low byte first, so the id does not depend on the
    // host's byte order.
    const uint64_t parts[] = {imageSize, chunkMask};
    for (uint64_t part : parts)
        for (int i = 0; i < 8; ++i)
            hash = (hash ^ uint8_t(part >> (8 * i))) * 16777619u;
    return hash;
}

}  // namespace ZvSim
