/*
 * Makes the chunks of a received buffer readable through the chunk port nodes of a node map.
 * Attaching a map collects its chunk ports; attaching a buffer matches them to the chunk list by
 * identifier, and UpdateBuffer moves the same layout to another buffer. The data is not copied, so
 * a buffer must stay alive until it is replaced or detached.
 */
#include <GenApi/CChunkAdapterGeneric.h>

#include "BufferPort.h"

namespace GenApi {

// The chunk ports of one attached node map.
class CChunkPorts {
public:
    explicit CChunkPorts(INodeMap* nodeMap) : m_map(OwnNodeMap(nodeMap)), m_bindings(BindPorts(m_map, true)) {}

    // The nodes hold pointers into m_bindings, so they are unbound before it is destroyed; the
    // node map must still exist then.
    ~CChunkPorts() { Detach(); }

    void Attach(uint8_t* base, const SingleChunkData_t* chunks, int64_t count, AttachStatistics_t* statistics)
    {
        // Checked before any port is touched, so a refused call leaves the earlier layout in
        // place. A count of 0 is valid and detaches all ports.
        if (count < 0 || (count > 0 && (!chunks || !base)))
            throw GenICam::InvalidArgumentException("chunk layout without buffer or entries");
        CNodeMap::CLock lock(m_map);
        int attached = 0;
        for (auto& binding : m_bindings) {
            const SingleChunkData_t* chunk = __Find(binding->id, chunks, count);
            if (!chunk) {
                // A chunk absent from this buffer must not leave its port reading the previous
                // one.
                binding->Detach();
                continue;
            }
            // Remembered for Update, which gets only a new base address.
            binding->offset = chunk->ChunkOffset;
            binding->length = chunk->ChunkLength;
            binding->port.Point(base + chunk->ChunkOffset, chunk->ChunkLength);
            binding->Attach();
            ++attached;
        }
        // Filled in as chunk ports, chunks given, ports attached: 3 ports and 5 chunks with 2
        // matches give 3, 5, 2.
        if (statistics)
            *statistics = {static_cast<int>(m_bindings.size()), static_cast<int>(count), attached};
    }

    // Assumes the new buffer has the layout of the last Attach; ports that found no chunk then
    // stay detached.
    void Update(uint8_t* base)
    {
        if (!base)
            throw GenICam::InvalidArgumentException("null chunk buffer");
        CNodeMap::CLock lock(m_map);
        for (auto& binding : m_bindings)
            if (binding->attached) {
                binding->port.Point(base + binding->offset, binding->length);
                binding->Attach();
            }
    }

    void Detach()
    {
        CNodeMap::CLock lock(m_map);
        for (auto& binding : m_bindings)
            binding->Detach();
    }

private:
    // Chunks at a negative offset are ignored rather than trusted.
    static const SingleChunkData_t* __Find(uint64_t id, const SingleChunkData_t* chunks, int64_t count)
    {
        // The first usable entry wins when an identifier occurs twice.
        for (int64_t i = 0; i < count; ++i)
            if (chunks[i].ChunkID == id && chunks[i].ChunkOffset >= 0)
                return &chunks[i];
        return nullptr;
    }

    CNodeMap& m_map;
    std::vector<std::unique_ptr<CPortBinding>> m_bindings;
};

CChunkAdapterGeneric::CChunkAdapterGeneric(INodeMap* nodeMap, int64_t)
{
    if (nodeMap)
        AttachNodeMap(nodeMap);
}

// Defaulted here, where CChunkPorts is complete and can be deleted.
CChunkAdapterGeneric::~CChunkAdapterGeneric() = default;

void CChunkAdapterGeneric::AttachNodeMap(INodeMap* nodeMap)
{
    // The old map is released first, so a failed call leaves the adapter with no map at all.
    m_ports.reset();
    if (!nodeMap)
        throw GenICam::InvalidArgumentException("null node map");
    m_ports = std::make_unique<CChunkPorts>(nodeMap);
}

void CChunkAdapterGeneric::DetachNodeMap() { m_ports.reset(); }

void CChunkAdapterGeneric::AttachBuffer(uint8_t* baseAddress, SingleChunkData_t* chunks, int64_t numChunks,
                                        AttachStatistics_t* statistics)
{
    if (!m_ports)
        throw GenICam::LogicalErrorException("chunk adapter has no node map");
    m_ports->Attach(baseAddress, chunks, numChunks, statistics);
}

void CChunkAdapterGeneric::UpdateBuffer(uint8_t* baseAddress)
{
    if (!m_ports)
        throw GenICam::LogicalErrorException("chunk adapter has no node map");
    m_ports->Update(baseAddress);
}

// Without a node map this does nothing, unlike AttachBuffer and UpdateBuffer, which throw.
void CChunkAdapterGeneric::DetachBuffer()
{
    if (m_ports)
        m_ports->Detach();
}

} // namespace GenApi
