/*
 * Serves delivered bytes as a read-only port and finds the port nodes of a node map that such data
 * belongs to. The chunk and event adapters call BindPorts once per map, then point each binding's
 * buffer port at new data and bind it to its node.
 */
#include "BufferPort.h"

#include <cctype>
#include <cstring>

namespace GenApi {

void CBufferPort::Read(void* buffer, int64_t address, int64_t length)
{
    // Subtracting instead of adding address and length avoids overflow. With 16 bytes, address 12
    // allows length 4 but not 5, and address 16 allows only length 0.
    if (!m_data || address < 0 || length < 0 || static_cast<uint64_t>(address) > m_length ||
        static_cast<uint64_t>(length) > m_length - static_cast<uint64_t>(address))
        throw GenICam::AccessException("read of " + std::to_string(length) + " bytes at " + std::to_string(address) +
                                       " lies outside the delivered data of " + std::to_string(m_length) + " bytes");
    std::memcpy(buffer, m_data + address, static_cast<size_t>(length));
}

void CBufferPort::Write(const void*, int64_t, int64_t)
{
    throw GenICam::AccessException("delivered data cannot be written");
}

void CBufferPort::Point(const uint8_t* data, size_t length)
{
    m_data = data;
    // Null data always goes with length 0.
    m_length = data ? length : 0;
}

void CBufferPort::Keep(const uint8_t* data, size_t length)
{
    m_copy.assign(data, data + length);
    // Must follow the assign, which may move the storage m_data pointed to.
    Point(m_copy.data(), m_copy.size());
}

// Drops white space anywhere and an optional 0x prefix, then needs 1 to 16 hex digits, the most 64
// bits can hold. "0x9C" gives 9 * 16 + 12 = 156. On failure id may already have been changed.
bool ParseHexId(const std::string& raw, uint64_t& id)
{
    std::string text;
    for (char c : raw)
        if (!std::isspace(static_cast<unsigned char>(c)))
            text += c;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    if (text.empty() || text.size() > 16)
        return false;
    id = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        id = id * 16 + static_cast<uint64_t>(digit);
    }
    return true;
}

CNodeMap& OwnNodeMap(INodeMap* map)
{
    // A null map fails the cast too and ends in the same exception.
    auto* own = dynamic_cast<CNodeMap*>(map);
    if (!own)
        throw GenICam::InvalidArgumentException("the node map was not made by this node-map layer");
    return *own;
}

std::vector<std::unique_ptr<CPortBinding>> BindPorts(CNodeMap& map, bool chunkPorts)
{
    std::vector<std::unique_ptr<CPortBinding>> bindings;
    for (const auto& node : map.AllNodes()) {
        auto* port = dynamic_cast<CPortNode*>(node.get());
        uint64_t id = 0;
        // Port nodes without a usable identifier are left out. Each binding is allocated
        // separately because the node receives the address of its port, which must stay put when
        // the vector grows.
        if (port && (chunkPorts ? port->_GetChunkId(id) : ParseHexId(port->GetEventID().str(), id)))
            bindings.push_back(std::make_unique<CPortBinding>(CPortBinding{port, id, {}, 0, 0, false}));
    }
    return bindings;
}

} // namespace GenApi
