// Which chunks follow the image, in what order and how long, shared by the
// PayloadSize register and the frame composer so that both always agree.
#pragma once

#include <cstdint>

namespace ZvSim {

constexpr uint32_t CHUNK_TAG_SIZE = 8;

bool IsSelectableChunk(uint32_t chunkId);
uint32_t ChunkDataLength(uint32_t chunkId);  // 0 for an unknown id
uint64_t BlockSize(uint64_t imageSize, bool chunkModeActive, uint32_t chunkMask);
uint32_t ChunkLayoutId(uint64_t imageSize, bool chunkModeActive, uint32_t chunkMask);

}  // namespace ZvSim
