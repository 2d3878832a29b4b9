/*
 * Forwards register reads and writes to a client port that is attached later and may be exchanged
 * or removed. Without a client, access is refused and the access mode tells why. The client is
 * borrowed, not owned, so it has to outlive its attachment.
 */
#include "PortNode.h"

#include "NodeMap.h"
#include "BufferPort.h"
#include "PropertyParsing.h"

namespace GenApi {

// An event port is not implemented until an event binds it.
EAccessMode CPortNode::_DoGetBaseAccess() const
{
    // A connected port is as accessible as its client. Without one, an EventID makes the
    // difference between NI and NA.
    if (m_client)
        return m_client->GetAccessMode();
    return GetEventID().empty() ? NA : NI;
}

bool CPortNode::_DoParseProperty(const CXmlElement& p, CBuildContext&)
{
    // m_chunkId is only a view, so the trimmed temporary has to be stored through _Keep first.
    if (p.name == "ChunkID")
        m_chunkId = _Keep(ReadText(p));
    else if (p.name == "pChunkID")
        m_pChunkId = ReadLink(*this, p);
    else if (p.name == "SwapEndianess" || p.name == "CacheChunkData")
        ReadKeyword(*this, p, {"No", "Yes"});
    else
        return false;
    return true;
}

void CPortNode::_DoCollectLinks(std::vector<CLinkRef>& links)
{
    if (m_pChunkId.IsSet())
        links.push_back({&m_pChunkId, ELinkRole::Reading, "pChunkID"});
}

bool CPortNode::_GetChunkId(uint64_t& id)
{
    // A linked node wins over a ChunkID text. If reading it throws, the caller gets false, not the
    // exception.
    if (!m_pChunkId.node)
        return ParseHexId(std::string(m_chunkId), id);
    try {
        CNodeMap::CLock lock(m_map);
        id = static_cast<uint64_t>(m_pChunkId.node->_GetInt(false, false));
        return true;
    } catch (const GenICam::GenericException&) {
        return false;
    }
}

IPort& CPortNode::__Client() const
{
    if (!m_client)
        throw GenICam::AccessException(_Quoted() + " is not connected");
    return *m_client;
}

void CPortNode::Read(void* buffer, int64_t address, int64_t length)
{
    // Takes the map's lock, which the inline _Read does not; register nodes call that one
    // directly.
    CNodeMap::CLock lock(m_map);
    _Read(buffer, address, length);
}

void CPortNode::Write(const void* buffer, int64_t address, int64_t length)
{
    CNodeMap::CLock lock(m_map);
    _Write(buffer, address, length);
}

void CPortNode::_Bind(IPort* port)
{
    // The client is replaced before the change is reported, so whoever reads in response already
    // reaches the new data.
    m_client = port;
    _SetChanged();
}

void CPortNode::SetClientPort(IPort* port)
{
    m_client = port;
    // Whatever was cached came from another device.
    m_map.InvalidateNodes();
}

} // namespace GenApi
