// Where camera events enter the node map: GenApi's generic event adapter by default; tests put
// their own recorder in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace GenApi {
class CNodeMapRef;
}

class IEventAdapter {
public:
    virtual ~IEventAdapter() = default;
    virtual void AttachNodeMap(GenApi::CNodeMapRef* nodeMap) = 0;
    virtual void DetachNodeMap() = 0;
    virtual void DeliverMessage(const uint8_t* data, uint32_t size, uint64_t eventID) = 0;
};

typedef std::function<std::unique_ptr<IEventAdapter>()> CEventAdapterFactory;

std::unique_ptr<IEventAdapter> CreateEventAdapter();
// Replaces the adapter that new remote-device event watchers get; an empty factory restores the default.
void SetEventAdapterFactory(const CEventAdapterFactory& factory);
