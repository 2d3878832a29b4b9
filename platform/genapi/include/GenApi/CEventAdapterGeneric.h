#pragma once
#include <GenApi/INodeMap.h>

#include <memory>

namespace GenApi {

class CEventPorts;

// Hands the data of device events to the event ports of a node map; the
// callbacks of the affected features run on the delivering thread. Detach
// (or destroy the adapter) before the attached node map goes away.
class CEventAdapterGeneric {
public:
    explicit CEventAdapterGeneric(INodeMap* nodeMap = nullptr);
    virtual ~CEventAdapterGeneric();
    CEventAdapterGeneric(const CEventAdapterGeneric&) = delete;
    CEventAdapterGeneric& operator=(const CEventAdapterGeneric&) = delete;

    void AttachNodeMap(INodeMap* nodeMap);
    void DetachNodeMap();
    // The data is copied: features stay readable after the call returns.
    void DeliverMessage(const uint8_t message[], uint32_t numBytes, uint64_t eventId);
    void DeliverMessage(const uint8_t message[], uint32_t numBytes, const gcstring& eventId);

private:
    std::unique_ptr<CEventPorts> m_ports;
};

} // namespace GenApi
