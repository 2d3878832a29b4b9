// The main window's plug-in module: the plug-in files from start-up to close, Plugin.ini, and
// the "&Plugin" menu, which shows the plug-ins of the current stream's image window.
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <algorithm>
#include <cstring>
#include <list>
#include <set>
#include <string>

#include "childwindow/ChildWindow.h"
#include "childwindow/InternalChildWindow.h"
#include "PluginCall.h"
#include "PluginLoader.h"
#include "PluginManager.h"
#include "PluginSettings.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/MainWindow.h"
#include "shared/UserFolders.h"

namespace {

QString PluginFolder() {
    return MainSpace::GetProgramFolder() + "/resource/zvplugins";
}

QString ShippedPluginSettingsPath() {
    return PluginFolder() + "/Plugin.ini";
}

std::set<IPlugin*> PluginSet(const std::vector<Plugin::CPluginAgency>& agencies) {
    std::set<IPlugin*> plugins;
    for (const Plugin::CPluginAgency& agency : agencies)
        plugins.insert(agency.GetPlugin());
    return plugins;
}

}  // namespace

// Plug-in files that fail never stop the viewer: one warning lists them and the others are used.
bool CMainWindow::__InitPluginModule(QString&) {
    std::list<std::string> errors;
    Plugin::GetPluginLoader()->LoadPlugins(PluginFolder().toStdString(), errors);
    if (!errors.empty()) {
        QString text = tr("Failed to load some plugins. Details:");
        for (const std::string& error : errors)
            text += "\r\n\r\n" + QString::fromStdString(error);
        QMessageBox::warning(this, tr("Warning"), text, QMessageBox::Ok, QMessageBox::NoButton);
    }
    std::string error;
    if (!CPluginSettings::GetInstance().Read(MainSpace::GetReadableSettingsPath(ShippedPluginSettingsPath()).toStdString(), error))
        ZV_WARNING << error;
    m_bPluginModuleStarted = true;
    return true;
}

// Only after a start: a window that failed earlier never read Plugin.ini and must not overwrite
// it with nothing.
void CMainWindow::__UninitPluginModule() {
    if (!m_bPluginModuleStarted)
        return;
    m_bPluginModuleStarted = false;
    // The menu's handles go first: the last one runs code of its plug-in's module.
    SlotUpdatePluginActions({}, true);
    std::string error;
    if (!CPluginSettings::GetInstance().Write(MainSpace::GetWritableSettingsPath(ShippedPluginSettingsPath()).toStdString(), error))
        ZV_WARNING << error;
    Plugin::GetPluginLoader()->UnloadPlugins();
}

void CMainWindow::SlotUpdatePluginActions(const std::vector<Plugin::CPluginAgency>& agencies, bool force) {
    std::set<IPlugin*> shown;
    for (const auto& entry : m_PluginMap)
        shown.insert(entry.first);
    if (!force && shown == PluginSet(agencies))
        return;
    for (const auto& entry : m_PluginMap)
        disconnect(entry.first, nullptr, this, nullptr);
    for (const auto& entry : m_PluginActionMap)
        delete entry.first;  // leaves the menu and its connections with it
    m_PluginMap.clear();
    m_PluginActionMap.clear();

    std::vector<QAction*> actions;
    for (const Plugin::CPluginAgency& agency : agencies) {
        IPlugin* plugin = agency.GetPlugin();
        QString name;
        bool hasGui = false;
        bool visible = false;
        Plugin::CallPlugin("CMainWindow::SlotUpdatePluginActions", [&] {
            name = QString::fromUtf8(plugin->GetDisplayName());
            hasGui = plugin->HasGUI();
            visible = hasGui && plugin->IsGUIVisible();
        });
        QAction* action = new QAction(name, nullptr);
        action->setStatusTip(tr("Show or hide the graphical user interface of %1").arg(name));
        action->setEnabled(hasGui && agency.IsEnabled());
        action->setCheckable(hasGui);
        action->setChecked(visible);
        m_PluginActionMap.emplace(action, agency);
        m_PluginMap.emplace(plugin, action);
        actions.push_back(action);
    }
    for (const auto& entry : m_PluginMap)
        connect(entry.first, &IPlugin::SigPluginMsg, this, &CMainWindow::__SlotProcessMsgFromPlugin);
    for (QAction* action : actions)
        connect(action, &QAction::triggered, this, &CMainWindow::__SlotSendMsgToPlugin);
    // By the text the user reads, so the order follows the language.
    std::sort(actions.begin(), actions.end(),
              [](const QAction* left, const QAction* right) { return left->text() < right->text(); });
    for (QAction* action : actions)
        m_pPluginMenu->addAction(action);
    m_pPluginManagerAct->setEnabled(!agencies.empty());
}

// A window without a plug-in manager leaves the menu as it is.
void CMainWindow::__UpdatePluginMenuItems(const CDataStreamPointer& stream) {
    CChildWindow* window = stream ? __GetChildWindow(stream) : nullptr;
    if (!window) {
        SlotUpdatePluginActions({}, false);
        return;
    }
    if (Plugin::IPluginManager* manager = window->GetInternalWindow()->DoGetPluginManager())
        SlotUpdatePluginActions(manager->GetAllPluginAgencies(), false);
}

void CMainWindow::__SlotSendMsgToPlugin(bool checked) {
    const auto found = m_PluginActionMap.find(qobject_cast<QAction*>(sender()));
    if (found == m_PluginActionMap.end())
        return;
    // A copy: the plug-in's answer may rebuild the menu while it runs.
    const Plugin::CPluginAgency agency = found->second;
    PLUGIN_MSG msg;
    std::memset(&msg, 0, sizeof msg);
    msg.MsgType = checked ? PLUGIN_MSG_SHOW_GUI : PLUGIN_MSG_HIDE_GUI;
    Plugin::CallPlugin("CMainWindow::__SlotSendMsgToPlugin", [&] { agency.GetPlugin()->SlotProcessDemoMsg(msg); });
    if (checked)
        __ShowCurrentDeviceWindows();
}

// setChecked does not trigger the action, so nothing goes back to the plug-in.
void CMainWindow::__SlotProcessMsgFromPlugin(const PLUGIN_MSG& msg) {
    const auto found = m_PluginMap.find(qobject_cast<IPlugin*>(sender()));
    if (found == m_PluginMap.end())
        return;
    if (msg.MsgType == PLUGIN_MSG_GUI_HIDDEN)
        found->second->setChecked(false);
    else if (msg.MsgType == PLUGIN_MSG_GUI_SHOWN)
        found->second->setChecked(true);
}
