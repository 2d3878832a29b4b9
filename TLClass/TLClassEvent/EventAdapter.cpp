/*
 * Hands out the object that passes event messages to a GenApi node map: whatever the installed
 * factory makes, or a thin wrapper around GenApi's adapter when none is set.
 */
#include "TLClassEvent/EventAdapter.h"

#include <mutex>

#include <GenApi/CEventAdapterGeneric.h>
#include <GenApi/CNodeMapRef.h>

namespace {

class CGenApiEventAdapter : public IEventAdapter {
public:
    void AttachNodeMap(GenApi::CNodeMapRef* nodeMap) override {
        m_Adapter.AttachNodeMap(nodeMap ? static_cast<GenApi::INodeMap*>(*nodeMap) : nullptr);
    }
    void DetachNodeMap() override { m_Adapter.DetachNodeMap(); }
    void DeliverMessage(const uint8_t* data, uint32_t size, uint64_t eventID) override {
        m_Adapter.DeliverMessage(data, size, eventID);
    }

private:
    GenApi::CEventAdapterGeneric m_Adapter;
};

std::mutex g_FactoryLock;

CEventAdapterFactory& Factory() {
    // Built on first use, so a factory can be set even during static initialization.
    static CEventAdapterFactory factory;
    return factory;
}

}  // namespace

std::unique_ptr<IEventAdapter> CreateEventAdapter() {
    std::lock_guard<std::mutex> lock(g_FactoryLock);
    if (Factory()) {
        // Runs with g_FactoryLock held; a factory that calls CreateEventAdapter or
        // SetEventAdapterFactory would lock the mutex twice.
        return Factory()();
    }
    return std::unique_ptr<IEventAdapter>(new CGenApiEventAdapter());
}

void SetEventAdapterFactory(const CEventAdapterFactory& factory) {
    std::lock_guard<std::mutex> lock(g_FactoryLock);
    Factory() = factory;
}
