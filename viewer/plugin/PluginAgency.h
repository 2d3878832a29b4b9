// The shared, counted handle of one plug-in object. Managers, frame stages, menus and the
// manager dialog all reach a plug-in through copies of it; the last copy to go destroys the
// object inside its own module, on whichever thread drops it.
#pragma once

#include "PluginDef.h"

#include <atomic>
#include <string>

// One usable plug-in file: its two exports and its absolute path.
struct PLUGIN_LIBRARY_INFO {
    PCreatePluginObject CreateFunc = nullptr;
    PDestoryPluginObject DestroyFunc = nullptr;
    std::string Path;
};

namespace Plugin {

class CPluginAgency {
public:
    CPluginAgency() = default;
    // Throws std::runtime_error: "Invalid plugin function pointer", "Failed to create plugin".
    explicit CPluginAgency(const PLUGIN_LIBRARY_INFO& info);
    CPluginAgency(const CPluginAgency& other) noexcept;
    CPluginAgency(CPluginAgency&& other) noexcept;
    CPluginAgency& operator=(const CPluginAgency& other) noexcept;
    CPluginAgency& operator=(CPluginAgency&& other) noexcept;
    ~CPluginAgency();

    bool operator==(const CPluginAgency& other) const { return GetPlugin() == other.GetPlugin(); }
    bool operator!=(const CPluginAgency& other) const { return !(*this == other); }

    IPlugin* GetPlugin() const;
    const std::string& GetPath() const;
    bool IsEnabled() const;  // read by processing threads
    bool IsPendingEnabled() const;
    void SetPendingEnabled(bool enabled);
    bool ApplyPendingEnabled();  // Enabled := PendingEnabled; returns it
    void SetPriority(int32_t priority);
    int32_t GetPriority() const;

private:
    struct CRecord;
    void __Release() noexcept;

    CRecord* m_pRecord = nullptr;
};

}  // namespace Plugin
