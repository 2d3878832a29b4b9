#pragma once

namespace ZvOS {

// Held while modules are loaded or unloaded and while exit steps are registered: the C library
// holds its exit-handler lock then, and a child forked meanwhile would wait for it forever in
// exit. A fork in this process waits until no thread holds it. A thread may take it again.
class CModuleChangeGuard {
public:
    CModuleChangeGuard();
    ~CModuleChangeGuard();
    CModuleChangeGuard(const CModuleChangeGuard&) = delete;
    CModuleChangeGuard& operator=(const CModuleChangeGuard&) = delete;
};

}  // namespace ZvOS
