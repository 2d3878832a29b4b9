#pragma once
#include <GenApi/INodeMap.h>

#include <cstddef>
#include <cstdint>

namespace GenApi {

// One chunk of a delivered buffer, laid out as GenTL reports it.
struct SingleChunkData_t {
    uint64_t ChunkID;
    ptrdiff_t ChunkOffset;
    size_t ChunkLength;
};

struct AttachStatistics_t {
    int NumChunkPorts;
    int NumChunks;
    int NumAttachedChunks;
};

// Binds the chunk ports of a node map to the chunks of a buffer.
class CChunkAdapter {
public:
    virtual ~CChunkAdapter() = default;
    virtual void AttachNodeMap(INodeMap* nodeMap) = 0;
    virtual void DetachNodeMap() = 0;
    virtual void AttachBuffer(uint8_t* baseAddress, SingleChunkData_t* chunks, int64_t numChunks,
                              AttachStatistics_t* statistics = nullptr) = 0;
    // The same layout in another buffer.
    virtual void UpdateBuffer(uint8_t* baseAddress) = 0;
    virtual void DetachBuffer() = 0;
};

} // namespace GenApi
