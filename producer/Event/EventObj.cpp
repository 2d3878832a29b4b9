#include "EventObj.h"

#include "Errors/TLException.h"
#include "Module/ObjectRegistry.h"

namespace GenICam {
namespace Client {

CEventObj::CEventObj() {
    CObjectRegistry::Instance().Add(ToHandle(), OBJECT_FAMILY::EVENT, this, &CEventObj::__EndWaits);
}

CEventObj::~CEventObj() { CObjectRegistry::Instance().Remove(ToHandle()); }

void CEventObj::Kill() {}

void CEventObj::_DoEndWaits() {
    try {
        Kill();
    } catch (const CTLException&) {
        // Not registered: no wait to end.
    }
}

void CEventObj::__EndWaits(void* object) {
    try {
        static_cast<CEventObj*>(object)->_DoEndWaits();
    } catch (...) {
        // The close goes on; it ends the waits again while calls remain.
    }
}

CEventObj* CEventObj::FromHandle(const void* handle) {
    return static_cast<CEventObj*>(CObjectRegistry::Instance().Find(handle, OBJECT_FAMILY::EVENT));
}

namespace Helper {
bool IsValidEventHandle(const void* handle) { return CEventObj::FromHandle(handle) != nullptr; }
}  // namespace Helper

}  // namespace Client
}  // namespace GenICam
