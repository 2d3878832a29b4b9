// Shared pieces of the plug-in host's tests: folders of test plug-in copies, their call records
// and the host's warning lines.
#pragma once

#include "PluginLoader.h"
#include "PluginManager.h"
#include "TestPluginRecord.h"

#include <QFile>
#include <QLibrary>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace PluginTest {

// A temporary plug-in folder holding copies of the test plug-ins under chosen names. Each copy
// is a module of its own, with its own call record.
class CPluginFolder {
public:
    CPluginFolder() { EXPECT_TRUE(m_dir.isValid()); }

    std::string Path() const { return m_dir.path().toStdString(); }
    std::string FilePath(const std::string& name) const { return Path() + "/" + name; }

    // Copies the test plug-in of that kind to <name> and returns the copy's path.
    std::string Add(const std::string& kind, const std::string& name)
    {
        const std::string target = FilePath(name);
        EXPECT_TRUE(QFile::copy(QString::fromStdString(std::string(ZV_TEST_PLUGIN_DIR "/zv_test_plugin_") + kind + ".plx"),
                                QString::fromStdString(target)))
            << kind;
        return target;
    }

    std::string AddText(const std::string& name, const char* text)
    {
        QFile file(QString::fromStdString(FilePath(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return FilePath(name);
    }

private:
    QTemporaryDir m_dir;
};

// The call record of a loaded plug-in module.
inline TEST_PLUGIN_RECORD& Record(const std::string& path)
{
    QLibrary library(QString::fromStdString(path));
    EXPECT_TRUE(library.load()) << path;
    auto record = reinterpret_cast<PTestPluginRecord>(library.resolve("TestPluginRecord"));
    EXPECT_NE(record, nullptr) << path;
    return *record();
}

// Plug-ins of the given kinds loaded in the given order ("00-inverter.plx", ...).
struct CLoadedPlugins {
    CPluginFolder Folder;
    Plugin::CPluginLoader Loader;
    std::vector<std::string> Paths;

    explicit CLoadedPlugins(const std::vector<std::string>& kinds)
    {
        for (size_t i = 0; i < kinds.size(); ++i) {
            Paths.push_back(Folder.Add(kinds[i], std::to_string(10 + i) + "-" + kinds[i] + ".plx"));
        }
        std::list<std::string> errors;
        Loader.LoadPlugins(Folder.Path(), errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    TEST_PLUGIN_RECORD& RecordOf(size_t i) { return Record(Paths.at(i)); }
};

inline std::vector<std::string> Names(const Plugin::PluginAgencyList& agencies)
{
    std::vector<std::string> names;
    for (const auto& agency : agencies) {
        names.push_back(agency.GetPlugin()->GetPluginName());
    }
    return names;
}

// Collects the host's warning lines while it lives.
class CWarningCapture {
public:
    CWarningCapture() { s_previous = qInstallMessageHandler(&CWarningCapture::Handle); }
    ~CWarningCapture() { qInstallMessageHandler(s_previous); }
    static QStringList Lines()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_lines;
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_lines.clear();
    }

private:
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_lines << text;
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_lock;
    static inline QStringList s_lines;
};

}  // namespace PluginTest
