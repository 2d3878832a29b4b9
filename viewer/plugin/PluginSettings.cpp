/*
 * Loads and stores the plug-in list as an ini file: a Version group, then one numbered group per
 * plug-in. Reading checks the version first and appends entries to the shared vector only once it
 * is accepted, so a refused file leaves the vector as it was. Writing goes through the same vector
 * by position, so an entry's group number is its place in the list. Both directions open a store
 * of their own for the one call and report failure through a text.
 */
#include "PluginSettings.h"

#include <QCoreApplication>
#include <QSettings>

#include <cerrno>
#include <unistd.h>

#include "common/IniStore.h"
#include "os/FileUtil.h"

namespace {

constexpr uint32_t SUPPORTED_MAJOR = 1;
constexpr uint32_t SUPPORTED_MINOR = 0;

QString GroupName(size_t index)
{
    return QStringLiteral("Plugin%1").arg(index);
}

// A missing key gives an invalid QVariant and fails here. canConvert() compares types, not
// contents: text such as "abc" passes for an Int and toInt() then yields 0.
bool Convertible(const QSettings& ini, const char* key, int type)
{
    const QVariant value = ini.value(QLatin1String(key));
    return value.isValid() && value.canConvert(type);
}

// Why the file at path cannot be read, as ": <path>: <reason>"; empty when it is a readable
// regular file or there is none (a first start). Nothing but a regular file is ever opened.
std::string WhyUnreadable(const std::string& path)
{
    const int descriptor = GenICam::Client::OpenRegularFile(path, true);
    if (descriptor >= 0) {
        close(descriptor);
        return std::string();
    }
    // errno still belongs to the failed open, as close() runs only on the other path.
    return errno == ENOENT ? std::string() : ": " + path + ": " + GenICam::Client::FileErrorText(errno);
}

}  // namespace

CPluginSettings& CPluginSettings::GetInstance()
{
    static CPluginSettings settings;
    return settings;
}

bool CPluginSettings::Read(const std::string& path, std::string& errorText)
{
    CIniStore store(QString::fromStdString(path));
    QSettings& ini = store.Settings();
    ini.beginGroup(QStringLiteral("Version"));
    // An absent or unreadable file yields no keys either, so it ends up here too; WhyUnreadable()
    // then adds the reason, except for an absent file.
    if (!Convertible(ini, "Major", QMetaType::UInt) || !Convertible(ini, "Minor", QMetaType::UInt)) {
        errorText = "The plugin's setting file contains no version information" + WhyUnreadable(path);
        return false;
    }
    const uint32_t major = ini.value(QStringLiteral("Major")).toUInt();
    const uint32_t minor = ini.value(QStringLiteral("Minor")).toUInt();
    // Major in the high half makes one comparison enough: 1.0 packs to 65536, so 1.1 (65537) is
    // refused and 0.9 (9) passes.
    const uint32_t version = (major << 16) | minor;
    if (version > ((SUPPORTED_MAJOR << 16) | SUPPORTED_MINOR)) {
        errorText = QCoreApplication::translate("QObject",
                                                "The ini file's plugin specification version(%1.%2)is too high "
                                                "(max supported version: %3.%4) and default plugin settings will "
                                                "be used. ")
                        .arg(major)
                        .arg(minor)
                        .arg(SUPPORTED_MAJOR)
                        .arg(SUPPORTED_MINOR)
                        .toStdString();
        return false;
    }
    // Groups nest: left open, the next one would be looked up as Version/Plugin0.
    ini.endGroup();
    for (size_t i = 0;; ++i) {
        ini.beginGroup(GroupName(i));
        const bool complete = Convertible(ini, "ID", QMetaType::QString) &&
                              Convertible(ini, "Name", QMetaType::QString) &&
                              Convertible(ini, "Enable", QMetaType::Bool) &&
                              Convertible(ini, "Priority", QMetaType::Int);
        // The first incomplete group ends the list: with Plugin0 and Plugin2 present but no
        // Plugin1, only Plugin0 is read.
        if (!complete) {
            break;
        }
        PLUGIN_SETTING entry;
        entry.ID = ini.value(QStringLiteral("ID")).toString().toStdString();
        entry.Name = ini.value(QStringLiteral("Name")).toString().toStdString();
        entry.Enable = ini.value(QStringLiteral("Enable")).toBool();
        entry.Priority = ini.value(QStringLiteral("Priority")).toInt();
        m_settings.push_back(std::move(entry));
        ini.endGroup();
    }
    return true;
}

bool CPluginSettings::Write(const std::string& path, std::string& errorText) const
{
    CIniStore store(QString::fromStdString(path));
    QSettings& ini = store.Settings();
    ini.beginGroup(QStringLiteral("Version"));
    ini.setValue(QStringLiteral("Major"), SUPPORTED_MAJOR);
    ini.setValue(QStringLiteral("Minor"), SUPPORTED_MINOR);
    ini.endGroup();
    for (size_t i = 0; i < m_settings.size(); ++i) {
        const PLUGIN_SETTING& entry = m_settings[i];
        ini.beginGroup(GroupName(i));
        ini.setValue(QStringLiteral("Name"), QString::fromStdString(entry.Name));
        ini.setValue(QStringLiteral("ID"), QString::fromStdString(entry.ID));
        ini.setValue(QStringLiteral("Enable"), entry.Enable);
        ini.setValue(QStringLiteral("Priority"), entry.Priority);
        ini.endGroup();
    }
    if (!store.Save()) {
        // The reason comes from errno, so no call that may change it belongs between Save() and
        // here.
        errorText = "Failed to write the plugin's setting file: " + path + ": " + GenICam::Client::FileErrorText(errno);
        return false;
    }
    return true;
}
