// The process-wide plug-in loader: loads every ".plx" of the plug-in folder once, keeps the two
// exports of each usable file and creates the per-window plug-in managers over them.
#pragma once

#include "PluginAgency.h"
#include "PluginSettings.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

class QLibrary;

namespace Plugin {

class IPluginManager;

class IPluginLoader {
public:
    virtual ~IPluginLoader() = default;
    // Appends one text per file that cannot be used; a missing folder gives nothing.
    virtual void LoadPlugins(const std::string& folder, std::list<std::string>& errors) = 0;
    virtual void UnloadPlugins() = 0;
    // Null only when the manager cannot be allocated.
    virtual IPluginManager* CreatePluginManager(const std::vector<PLUGIN_SETTING>& settings) = 0;
    virtual void DestroyPluginManager(IPluginManager* manager) = 0;  // null is ignored
};

class CPluginLoader : public IPluginLoader {
public:
    CPluginLoader();
    ~CPluginLoader() override;

    void LoadPlugins(const std::string& folder, std::list<std::string>& errors) override;
    void UnloadPlugins() override;
    IPluginManager* CreatePluginManager(const std::vector<PLUGIN_SETTING>& settings) override;
    void DestroyPluginManager(IPluginManager* manager) override;

    const std::vector<PLUGIN_LIBRARY_INFO>& GetLibraries() const { return m_libraryInfos; }

private:
    void __LoadPlugin(const std::string& path, std::list<std::string>& errors);

    std::vector<PLUGIN_LIBRARY_INFO> m_libraryInfos;
    std::vector<std::unique_ptr<QLibrary>> m_libraries;
};

IPluginLoader* GetPluginLoader();

}  // namespace Plugin
