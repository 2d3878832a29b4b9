#include "CommonBase.h"

#include "ObjectRegistry.h"

namespace GenICam {
namespace Client {

namespace {
CObjectRegistry& LiveModules() {
    static CObjectRegistry registry;
    return registry;
}
}  // namespace

ICommonBase::ICommonBase() { LiveModules().Add(this); }

ICommonBase::~ICommonBase() { LiveModules().Remove(this); }

ICommonBase* ICommonBase::FromHandle(const void* handle) {
    if (handle == nullptr || !LiveModules().Contains(handle)) return nullptr;
    return static_cast<ICommonBase*>(const_cast<void*>(handle));
}

}  // namespace Client
}  // namespace GenICam
