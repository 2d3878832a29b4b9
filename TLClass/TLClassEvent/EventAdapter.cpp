#include "TLClassEvent/EventAdapter.h"

#include <mutex>

namespace {

class CDroppingEventAdapter : public IEventAdapter {
public:
    void AttachNodeMap(GenApi::CNodeMapRef*) override {}
    void DetachNodeMap() override {}
    void DeliverMessage(const uint8_t*, uint32_t, uint64_t) override {}
};

std::mutex g_FactoryLock;

CEventAdapterFactory& Factory() {
    static CEventAdapterFactory factory;
    return factory;
}

}  // namespace

std::unique_ptr<IEventAdapter> CreateEventAdapter() {
    std::lock_guard<std::mutex> lock(g_FactoryLock);
    if (Factory()) {
        return Factory()();
    }
    return std::unique_ptr<IEventAdapter>(new CDroppingEventAdapter());
}

void SetEventAdapterFactory(const CEventAdapterFactory& factory) {
    std::lock_guard<std::mutex> lock(g_FactoryLock);
    Factory() = factory;
}
