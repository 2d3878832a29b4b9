#pragma once
#include "NodeMap.h"
#include "PortNode.h"

#include <GenApi/IPort.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GenApi {

// A delivered buffer (a chunk, an event's data) seen as a read-only port
// that refuses every access outside it.
class CBufferPort : public IPort {
public:
    EAccessMode GetAccessMode() const override { return RO; }
    void Read(void* buffer, int64_t address, int64_t length) override;
    void Write(const void* buffer, int64_t address, int64_t length) override;

    // Reads from memory the caller keeps alive.
    void Point(const uint8_t* data, size_t length);
    // Reads from a copy of the data.
    void Keep(const uint8_t* data, size_t length);

private:
    const uint8_t* m_data = nullptr;
    size_t m_length = 0;
    std::vector<uint8_t> m_copy;
};

// A port node of a map bound to its own buffer port.
struct CPortBinding {
    CPortNode* node;
    uint64_t id;
    CBufferPort port;
    ptrdiff_t offset = 0;
    size_t length = 0;
    bool attached = false;

    void Attach() { attached = true; node->_Bind(&port); }
    void Detach()
    {
        if (!attached)
            return;
        attached = false;
        node->_Bind(nullptr);
    }
};

// The port nodes of a map that carry a chunk or event identifier.
std::vector<std::unique_ptr<CPortBinding>> BindPorts(CNodeMap& map, bool chunkPorts);
CNodeMap& OwnNodeMap(INodeMap* map);
bool ParseHexId(const std::string& text, uint64_t& id);

} // namespace GenApi
