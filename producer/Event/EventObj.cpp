#include "EventObj.h"

#include "Module/ObjectRegistry.h"

namespace GenICam {
namespace Client {

namespace {
CObjectRegistry& LiveEvents() {
    static CObjectRegistry registry;
    return registry;
}
}  // namespace

CEventObj::CEventObj() { LiveEvents().Add(ToHandle()); }

CEventObj::~CEventObj() { LiveEvents().Remove(ToHandle()); }

void CEventObj::Kill() {}

CEventObj* CEventObj::FromHandle(const void* handle) {
    if (handle == nullptr || !LiveEvents().Contains(handle)) return nullptr;
    return static_cast<CEventObj*>(const_cast<void*>(handle));
}

namespace Helper {
bool IsValidEventHandle(const void* handle) { return CEventObj::FromHandle(handle) != nullptr; }
}  // namespace Helper

}  // namespace Client
}  // namespace GenICam
