// One plug-in manager per acquisition window: one object of every loaded plug-in, ordered by
// Plugin.ini, admitted, enabled or disabled, and handed to the frame stages, the menus and the
// manager dialog as copies of its published list.
#pragma once

#include "PluginAgency.h"
#include "PluginSettings.h"

#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace Plugin {

using PluginAgencyList = std::vector<CPluginAgency>;

class IPluginManager {
public:
    virtual ~IPluginManager() = default;
    virtual void IncreasePriority(const CPluginAgency& agency, bool apply) = 0;
    virtual void DecreasePriority(const CPluginAgency& agency, bool apply) = 0;
    virtual void DoInitAllPlugins(const PLUGIN_INIT_PARAM* param, std::list<std::string>& errors) = 0;
    virtual void DoUninitAllPlugins() = 0;
    virtual PluginAgencyList GetAllPluginAgencies() = 0;
    virtual PluginAgencyList GetEnabledPluginAgencies() = 0;
    virtual void ApplyEnableStates() = 0;
    // Drops unapplied order changes and pending enable choices (a cancelled manager dialog).
    virtual void DiscardPendingChanges() = 0;
};

class CPluginManager : public IPluginManager {
public:
    CPluginManager(const std::vector<PLUGIN_LIBRARY_INFO>& libraries, const std::vector<PLUGIN_SETTING>& settings);
    ~CPluginManager() override;

    void IncreasePriority(const CPluginAgency& agency, bool apply) override;
    void DecreasePriority(const CPluginAgency& agency, bool apply) override;
    void DoInitAllPlugins(const PLUGIN_INIT_PARAM* param, std::list<std::string>& errors) override;
    void DoUninitAllPlugins() override;
    PluginAgencyList GetAllPluginAgencies() override;
    PluginAgencyList GetEnabledPluginAgencies() override;
    void ApplyEnableStates() override;
    void DiscardPendingChanges() override;

private:
    void __CreateAllPluginAgency(const std::vector<PLUGIN_LIBRARY_INFO>& libraries);
    void __ApplySettings(const std::vector<PLUGIN_SETTING>& settings);
    // False with a text (or a log line) when the plug-in is refused.
    bool __Admit(const CPluginAgency& agency, const PLUGIN_INIT_PARAM* param, std::list<std::string>& errors);
    void __MoveBy(const CPluginAgency& agency, int step, bool apply);
    void __Publish(PluginAgencyList agencies);

    std::mutex m_lock;
    PluginAgencyList m_published;  // guarded by m_lock
    PluginAgencyList m_working;    // GUI thread only
};

}  // namespace Plugin
