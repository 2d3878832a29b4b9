/*
 * Keeps the plug-ins of one window in two lists. m_working takes order changes and admission
 * results; m_published is what other code sees, as copies taken under m_lock. ApplyEnableStates
 * carries the first into the second, and DiscardPendingChanges goes the other way. The constructor
 * fills both lists from the libraries and saved settings, DoInitAllPlugins then removes the
 * refused plug-ins, and the destructor saves the published order and enable states.
 */
#include "PluginManager.h"

#include "PluginCall.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <map>

namespace Plugin {

namespace {

// Plug-in texts are read as UTF-8, and a null pointer becomes an empty string.
QString Utf8(const char* text)
{
    return QString::fromUtf8(text != nullptr ? text : "");
}

PLUGIN_MSG ZeroedMsg(int32_t type)
{
    PLUGIN_MSG msg;
    std::memset(&msg, 0, sizeof msg);
    msg.MsgType = type;
    return msg;
}

}  // namespace

// Fills m_published without the lock, as no other thread can know the object yet. The highest
// priority goes first; the stable sort leaves equal ones in library order. With saved priorities
// 3, 2 and 1, two plug-ins without an entry get 0 and follow in the order they were loaded.
CPluginManager::CPluginManager(const std::vector<PLUGIN_LIBRARY_INFO>& libraries,
                               const std::vector<PLUGIN_SETTING>& settings)
{
    __CreateAllPluginAgency(libraries);
    __ApplySettings(settings);
    std::stable_sort(m_published.begin(), m_published.end(),
                     [](const CPluginAgency& a, const CPluginAgency& b) { return a.GetPriority() > b.GetPriority(); });
    m_working = m_published;
}

CPluginManager::~CPluginManager()
{
    const PluginAgencyList published = GetAllPluginAgencies();
    std::vector<PLUGIN_SETTING> entries;
    // Position is turned back into numbers: three plug-ins get 3, 2 and 1. The last one still
    // ranks above the 0 given to plug-ins without an entry. Order changes that were not applied
    // are not saved, since the published list is used.
    int32_t priority = static_cast<int32_t>(published.size());
    for (const CPluginAgency& agency : published) {
        PLUGIN_SETTING entry;
        CallPlugin("Plugin::CPluginManager::~CPluginManager", [&] {
            entry.ID = Utf8(agency.GetPlugin()->GetPluginID()).toStdString();
            entry.Name = Utf8(agency.GetPlugin()->GetPluginName()).toStdString();
        });
        entry.Priority = priority--;
        entry.Enable = agency.IsEnabled();
        entries.push_back(std::move(entry));
    }
    CPluginSettings::GetInstance().SetSettings(std::move(entries));
}

void CPluginManager::__CreateAllPluginAgency(const std::vector<PLUGIN_LIBRARY_INFO>& libraries)
{
    for (const PLUGIN_LIBRARY_INFO& library : libraries) {
        // An agency whose construction throws adds no element, so the list holds complete agencies
        // only.
        CallPlugin("Plugin::CPluginManager::__CreateAllPluginAgency",
                   [&] { m_published.emplace_back(library); });
    }
}

void CPluginManager::__ApplySettings(const std::vector<PLUGIN_SETTING>& settings)
{
    // Holds pointers into settings, so it must not outlive this call.
    std::map<std::string, const PLUGIN_SETTING*> byID;
    for (const PLUGIN_SETTING& entry : settings) {
        byID.emplace(entry.ID, &entry);  // the first entry of an ID counts
    }
    for (CPluginAgency& agency : m_published) {
        std::string id;
        CallPlugin("Plugin::CPluginManager::__ApplySettings",
                   [&] { id = Utf8(agency.GetPlugin()->GetPluginID()).toStdString(); });
        const auto found = byID.find(id);
        const bool known = found != byID.end();
        // A plug-in without a saved entry starts enabled and with priority 0. No message goes to
        // the plug-in here; the first one follows from ApplyEnableStates at the end of
        // DoInitAllPlugins.
        agency.SetPriority(known ? found->second->Priority : 0);
        agency.SetPendingEnabled(known ? found->second->Enable : true);
        agency.ApplyPendingEnabled();
    }
}

// Admitted plug-ins keep their relative order. Until the publish at the end, the getters still
// return plug-ins that have not been admitted, so this has to run before frames use the list.
void CPluginManager::DoInitAllPlugins(const PLUGIN_INIT_PARAM* param, std::list<std::string>& errors)
{
    PluginAgencyList admitted;
    for (const CPluginAgency& agency : m_working) {
        if (__Admit(agency, param, errors)) {
            admitted.push_back(agency);
        }
    }
    m_working = std::move(admitted);
    ApplyEnableStates();  // publishing the admitted list drops the last handles of the refused
}

bool CPluginManager::__Admit(const CPluginAgency& agency, const PLUGIN_INIT_PARAM* param,
                             std::list<std::string>& errors)
{
    IPlugin* plugin = agency.GetPlugin();
    const QString path = QString::fromStdString(agency.GetPath());
    // Becomes true only as the last step of the call below, so a call that ends early for whatever
    // reason counts as a refusal.
    bool admitted = false;
    CallPlugin("Plugin::CPluginManager::DoInitAllPlugins", [&] {
        const uint32_t version = plugin->GetSpecVersion();
        // The major version is in the high 16 bits and the minor in the low 16, so a plain
        // comparison orders them correctly: 0x00010002 is 1.2 and exceeds 0x00010001, 1.1. Equal
        // or older versions pass. The test comes first so that Initialize never runs on a plug-in
        // that is too new.
        if (version > PLUGIN_SPEC_VERSION) {
            errors.push_back(QCoreApplication::translate(
                                 "QObject",
                                 "Failed to initialize %1(%2). Reason: the plugin secification version(%3.%4) it "
                                 "follows is too high and the max plugin specification version supported now is "
                                 "%5.%6.")
                                 .arg(Utf8(plugin->GetDisplayName()), path)
                                 .arg(version >> 16)
                                 .arg(version & 0xFFFFu)
                                 .arg(PLUGIN_SPEC_VERSION >> 16)
                                 .arg(PLUGIN_SPEC_VERSION & 0xFFFFu)
                                 .toStdString());
            return;
        }
        const int32_t result = plugin->Initialize(param);
        if (result != 0) {
            errors.push_back(QCoreApplication::translate("QObject", "Failed to initialize %1(%2). Reason: %3.")
                                 .arg(Utf8(plugin->GetDisplayName()), path, Utf8(plugin->GetErrorString(result)))
                                 .toStdString());
            return;
        }
        admitted = true;
    });
    return admitted;
}

// After DoInitAllPlugins this reaches admitted plug-ins only. The objects stay alive in both
// lists, which the destructor relies on when it asks for their IDs and names.
void CPluginManager::DoUninitAllPlugins()
{
    for (const CPluginAgency& agency : m_working) {
        CallPlugin("Plugin::CPluginManager::DoUninitAllPlugins", [&] { agency.GetPlugin()->Uninitialize(); });
    }
}

// Callers work on their own copy without holding the lock, and its handles keep the plug-in
// objects alive even if another list is published meanwhile.
PluginAgencyList CPluginManager::GetAllPluginAgencies()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_published;
}

// Filters the private copy, so the lock is not held while testing; priority order is kept.
PluginAgencyList CPluginManager::GetEnabledPluginAgencies()
{
    PluginAgencyList enabled = GetAllPluginAgencies();
    enabled.erase(std::remove_if(enabled.begin(), enabled.end(), [](const CPluginAgency& a) { return !a.IsEnabled(); }),
                  enabled.end());
    return enabled;
}

void CPluginManager::ApplyEnableStates()
{
    PluginAgencyList agencies = m_working;
    for (CPluginAgency& agency : agencies) {
        // Each plug-in gets a message on every call, even if its state did not change, and gets it
        // before the new list is published.
        const PLUGIN_MSG msg = ZeroedMsg(agency.ApplyPendingEnabled() ? PLUGIN_MSG_ENABLED : PLUGIN_MSG_DISABLED);
        CallPlugin("Plugin::CPluginManager::ApplyEnableStates",
                   [&] { agency.GetPlugin()->SlotProcessDemoMsg(msg); });
    }
    __Publish(std::move(agencies));
}

void CPluginManager::__Publish(PluginAgencyList agencies)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // After the swap the parameter holds the old list, which is released when the function
    // returns.
    m_published.swap(agencies);
    guard.unlock();
    // The old list goes outside the lock: its last handles may destroy plug-in objects.
}

void CPluginManager::DiscardPendingChanges()
{
    // Restores the published order; the loop then sets each pending choice back to the state in
    // force.
    m_working = GetAllPluginAgencies();
    for (CPluginAgency& agency : m_working) {
        agency.SetPendingEnabled(agency.IsEnabled());
    }
}

void CPluginManager::IncreasePriority(const CPluginAgency& agency, bool apply)
{
    // The list runs from highest to lowest priority, so raising a plug-in means one step towards
    // the front.
    __MoveBy(agency, -1, apply);
}

void CPluginManager::DecreasePriority(const CPluginAgency& agency, bool apply)
{
    __MoveBy(agency, +1, apply);
}

// Swaps neighbours in m_working. An agency not in the list or a move past either end returns
// before the apply step, so nothing is published then. Priority numbers stay unchanged; position
// alone counts until the destructor numbers the list again.
void CPluginManager::__MoveBy(const CPluginAgency& agency, int step, bool apply)
{
    if (m_working.size() < 2) {
        return;
    }
    const auto found = std::find(m_working.begin(), m_working.end(), agency);
    if (found == m_working.end()) {
        return;
    }
    const ptrdiff_t index = found - m_working.begin();
    // Signed, because moving index 0 up gives -1, which an unsigned type would turn into a huge
    // index.
    const ptrdiff_t target = index + step;
    if (target < 0 || target >= static_cast<ptrdiff_t>(m_working.size())) {
        return;
    }
    std::swap(m_working[index], m_working[target]);
    if (apply) {
        ApplyEnableStates();
    }
}

}  // namespace Plugin
