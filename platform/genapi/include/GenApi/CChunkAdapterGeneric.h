#pragma once
#include <GenApi/CChunkAdapter.h>

#include <memory>
#include <vector>

namespace GenApi {

class CChunkPorts;

// Chunk adapter for layouts given by the transport layer. Chunk features
// read only inside their chunk; a feature whose chunk is missing from the
// buffer is not available. Detach (or destroy the adapter) before the
// attached node map goes away.
class CChunkAdapterGeneric : public CChunkAdapter {
public:
    explicit CChunkAdapterGeneric(INodeMap* nodeMap = nullptr, int64_t maxChunkCacheSize = -1);
    ~CChunkAdapterGeneric() override;
    CChunkAdapterGeneric(const CChunkAdapterGeneric&) = delete;
    CChunkAdapterGeneric& operator=(const CChunkAdapterGeneric&) = delete;

    void AttachNodeMap(INodeMap* nodeMap) override;
    void DetachNodeMap() override;
    void AttachBuffer(uint8_t* baseAddress, SingleChunkData_t* chunks, int64_t numChunks,
                      AttachStatistics_t* statistics = nullptr) override;
    void UpdateBuffer(uint8_t* baseAddress) override;
    void DetachBuffer() override;

private:
    std::unique_ptr<CChunkPorts> m_ports;
};

} // namespace GenApi
