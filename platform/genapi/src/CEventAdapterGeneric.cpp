/*
 * Delivers event data to the event port nodes whose identifier matches. Each port keeps its own
 * copy, so the caller may reuse the message memory as soon as the call returns. The data stays
 * readable until the next event with that identifier or until the map is detached.
 */
#include <GenApi/CEventAdapterGeneric.h>

#include "BufferPort.h"

namespace GenApi {

// The event ports of one attached node map.
class CEventPorts {
public:
    explicit CEventPorts(INodeMap* nodeMap) : m_map(OwnNodeMap(nodeMap)), m_bindings(BindPorts(m_map, false)) {}

    ~CEventPorts()
    {
        // Unbinds the nodes while the buffer ports they point to still exist, so the node map must
        // outlive this object.
        CNodeMap::CLock lock(m_map);
        for (auto& binding : m_bindings)
            binding->Detach();
    }

    void Deliver(const uint8_t* data, uint32_t length, uint64_t eventId)
    {
        if (!data && length > 0)
            throw GenICam::InvalidArgumentException("event data missing");
        CNodeMap::CLock lock(m_map);
        // Several ports may share an identifier and each gets the data; an event that matches no
        // port is silently ignored.
        for (auto& binding : m_bindings)
            if (binding->id == eventId) {
                // The copy is in place before the port is bound.
                binding->port.Keep(data, length);
                binding->Attach();
            }
    }

private:
    CNodeMap& m_map;
    std::vector<std::unique_ptr<CPortBinding>> m_bindings;
};

CEventAdapterGeneric::CEventAdapterGeneric(INodeMap* nodeMap)
{
    if (nodeMap)
        AttachNodeMap(nodeMap);
}

CEventAdapterGeneric::~CEventAdapterGeneric() = default;

void CEventAdapterGeneric::AttachNodeMap(INodeMap* nodeMap)
{
    // Releasing first means that a null or foreign map leaves the adapter detached.
    m_ports.reset();
    if (!nodeMap)
        throw GenICam::InvalidArgumentException("null node map");
    m_ports = std::make_unique<CEventPorts>(nodeMap);
}

void CEventAdapterGeneric::DetachNodeMap() { m_ports.reset(); }

void CEventAdapterGeneric::DeliverMessage(const uint8_t message[], uint32_t numBytes, uint64_t eventId)
{
    if (!m_ports)
        throw GenICam::LogicalErrorException("event adapter has no node map");
    m_ports->Deliver(message, numBytes, eventId);
}

// Turns the text into a number by the same rules BindPorts uses for the nodes' event identifiers,
// so "0x9C" and "9c" reach the same ports.
void CEventAdapterGeneric::DeliverMessage(const uint8_t message[], uint32_t numBytes, const gcstring& eventId)
{
    uint64_t id = 0;
    if (!ParseHexId(eventId.str(), id))
        throw GenICam::InvalidArgumentException("event identifier '" + eventId.str() + "' is not hexadecimal");
    DeliverMessage(message, numBytes, id);
}

} // namespace GenApi
