// The adapter system: the base libraries' names from the producer's string resource, and the
// interfaces opened on them.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "VirtualFG.h"

namespace VirtualFG {

// "<NUM>n</NUM><1>name</1>...": n names, in order; a missing tag pair gives an empty name.
std::vector<std::string> ParseLibraryList(const std::string& text);

class CSystem : public ISystem {
public:
    explicit CSystem(std::vector<std::string> names);

    int32_t GetNumInterfaces(int32_t* count) override;
    int32_t GetInterfaceName(uint32_t index, char* buffer, size_t* size) override;
    int32_t OpenInterface(const char* name, IInterface** iface) override;
    int32_t SetParam(int32_t, void*, void*) override { return VFG_UNSUPPORTED; }
    int32_t GetParam(int32_t, void*, void*) override { return VFG_UNSUPPORTED; }
    int32_t Release() override;
    int32_t AddRef() override { return ++m_count; }

    void OnInterfaceClosed(IInterface* iface);

private:
    ~CSystem() override = default;

    std::atomic<int32_t> m_count{1};
    const std::vector<std::string> m_names;
    std::multimap<std::string, IInterface*> m_open;
    std::mutex m_lock;
};

}  // namespace VirtualFG
