/*
 * Finds the plug-in files of a folder, loads them and keeps the addresses of their two exports for
 * the managers built later. A file enters the lists only when it loads and both exports resolve;
 * otherwise it leaves one error text and the next file is tried. Managers must be destroyed before
 * UnloadPlugins, because their destructor still calls into plug-in code.
 */
#include "PluginLoader.h"

#include "PluginManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <new>

namespace Plugin {

namespace {

std::string Tr(const char* text)
{
    return QCoreApplication::translate("QObject", text).toStdString();
}

// The two-argument arg() fills both markers in one pass, so a path that itself contains "%1" is
// shown unchanged.
std::string MissingSymbolText(const char* symbol, const std::string& path)
{
    return QCoreApplication::translate("QObject", "Can not find symbol \"%1\" from %2")
        .arg(QString::fromLatin1(symbol), QString::fromStdString(path))
        .toStdString();
}

}  // namespace

CPluginLoader::CPluginLoader() = default;

CPluginLoader::~CPluginLoader()
{
    UnloadPlugins();
}

void CPluginLoader::LoadPlugins(const std::string& folder, std::list<std::string>& errors)
{
    QDir dir(QString::fromStdString(folder), QStringLiteral("*.plx"));
    // File name order becomes the order of m_libraryInfos, which a new manager keeps for plug-ins
    // of equal priority.
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    for (const QString& name : dir.entryList(QDir::Files)) {
        __LoadPlugin(dir.absoluteFilePath(name).toStdString(), errors);
    }
}

// The library and its addresses are stored only after every check has passed, so each early return
// leaves both vectors as they were.
void CPluginLoader::__LoadPlugin(const std::string& path, std::list<std::string>& errors)
{
    auto library = std::make_unique<QLibrary>(QString::fromStdString(path));
    if (!library->load()) {
        errors.push_back(Tr("Invalid plug-in file: ") + path + "\r\n" + Tr("possible reasons: ") +
                         Tr("(1)The plug-in is not compatible with the application(an x64 application using an x86 "
                            "plug-in or an x86 application using an x64 plug-in);") +
                         Tr("(2)The plug-in is not a valid dynamic link library;"));
        return;
    }
    PLUGIN_LIBRARY_INFO info;
    info.Path = path;
    info.CreateFunc = reinterpret_cast<PCreatePluginObject>(library->resolve("CreatePluginObject"));
    if (info.CreateFunc == nullptr) {
        errors.push_back(MissingSymbolText("CreatePluginObject", path));
        return;  // the QLibrary goes without unloading the file
    }
    info.DestroyFunc = reinterpret_cast<PDestoryPluginObject>(library->resolve("DestoryPluginObject"));
    if (info.DestroyFunc == nullptr) {
        errors.push_back(MissingSymbolText("DestoryPluginObject", path));
        return;
    }
    m_libraryInfos.push_back(std::move(info));
    m_libraries.push_back(std::move(library));
}

void CPluginLoader::UnloadPlugins()
{
    // The addresses die with their modules: no manager may be built over them afterwards.
    m_libraryInfos.clear();
    // The explicit unload is needed because destroying a QLibrary object leaves its file loaded.
    for (auto& library : m_libraries) {
        library->unload();
    }
    m_libraries.clear();
}

IPluginManager* CPluginLoader::CreatePluginManager(const std::vector<PLUGIN_SETTING>& settings)
{
    // With nothrow a failed allocation gives null instead of an exception, so callers have to test
    // the result.
    return new (std::nothrow) CPluginManager(m_libraryInfos, settings);
}

void CPluginLoader::DestroyPluginManager(IPluginManager* manager)
{
    delete manager;
}

IPluginLoader* GetPluginLoader()
{
    // Built on the first call and destroyed at process exit, where its destructor unloads whatever
    // is still loaded.
    static CPluginLoader loader;
    return &loader;
}

}  // namespace Plugin
