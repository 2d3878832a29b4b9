#include "CommonBase.h"

#include "ObjectRegistry.h"

namespace GenICam {
namespace Client {

// A module's own calls never wait: the waits are its event objects', ended through them.
ICommonBase::ICommonBase() { CObjectRegistry::Instance().Add(ToHandle(), OBJECT_FAMILY::MODULE, this, nullptr); }

ICommonBase::~ICommonBase() { CObjectRegistry::Instance().Remove(ToHandle()); }

ICommonBase* ICommonBase::FromHandle(const void* handle) {
    return static_cast<ICommonBase*>(CObjectRegistry::Instance().Find(handle, OBJECT_FAMILY::MODULE));
}

}  // namespace Client
}  // namespace GenICam
