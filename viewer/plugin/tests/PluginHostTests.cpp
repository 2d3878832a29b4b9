// The plug-in loader, the agencies, Plugin.ini and the per-window managers over real test
// plug-in modules.
#include "PluginTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <thread>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace PluginTest;

namespace {

// Follows the file's path in the loader's message. The tests compare whole messages, so the line
// break and the spacing count too.
const std::string INVALID_REASONS =
    "\r\npossible reasons: (1)The plug-in is not compatible with the application(an x64 application using an x86 "
    "plug-in or an x86 application using an x64 plug-in);(2)The plug-in is not a valid dynamic link library;";

// Keeps the loader's own order, so that a test can check the sorting as well as the selection.
std::vector<std::string> Paths(const Plugin::CPluginLoader& loader)
{
    std::vector<std::string> paths;
    for (const auto& info : loader.GetLibraries()) {
        paths.push_back(info.Path);
    }
    return paths;
}

}  // namespace

TEST(PluginLoaderTest, LoadsPlxFilesInCaseInsensitiveOrderAndReportsEveryBadFile)
{
    CPluginFolder folder;
    // Added as b, A, c, so the expected A, b, c can't come from the order of creation.
    const std::string b = folder.Add("observer", "b.plx");
    const std::string a = folder.Add("observer", "A.plx");
    const std::string c = folder.Add("observer", "c.plx");
    // Two kinds of bad file: this one can't be loaded as a library at all, while the next one is a
    // real module that lacks a required function. Each has its own message, and neither keeps the
    // good files from loading.
    const std::string text = folder.AddText("broken.plx", "not a library\n");
    const std::string noDestroy = folder.Add("no_destroy", "nodestroy.plx");
    // A working module under another extension is passed over without an error.
    folder.Add("observer", "ignored.so");

    Plugin::CPluginLoader loader;
    std::list<std::string> errors;
    loader.LoadPlugins(folder.Path(), errors);

    EXPECT_EQ(Paths(loader), (std::vector<std::string>{a, b, c}));
    // The errors come in file name order too, broken.plx before nodestroy.plx.
    EXPECT_EQ(errors, (std::list<std::string>{"Invalid plug-in file: " + text + INVALID_REASONS,
                                              "Can not find symbol \"DestoryPluginObject\" from " + noDestroy}));
}

TEST(PluginLoaderTest, MissingFolderGivesNothingAndUnloadForgetsTheModules)
{
    Plugin::CPluginLoader loader;
    std::list<std::string> errors;
    // A folder that doesn't exist counts as having no plug-ins, not as an error.
    loader.LoadPlugins("/nonexistent/zvplugins", errors);
    EXPECT_TRUE(loader.GetLibraries().empty());
    EXPECT_TRUE(errors.empty());

    CPluginFolder folder;
    folder.Add("observer", "a.plx");
    loader.LoadPlugins(folder.Path(), errors);
    ASSERT_EQ(loader.GetLibraries().size(), 1u);
    loader.UnloadPlugins();
    EXPECT_TRUE(loader.GetLibraries().empty());  // no address of an unloaded module survives
    // A manager made after unloading has nothing to build agencies from, so its list is empty
    // rather than full of dead function pointers.
    std::unique_ptr<Plugin::IPluginManager> manager(loader.CreatePluginManager({}));
    EXPECT_TRUE(manager->GetAllPluginAgencies().empty());
}

TEST(PluginAgencyTest, RefusesBadFunctionsAndNullObjects)
{
    CLoadedPlugins plugins({"create_null"});
    ASSERT_EQ(plugins.Loader.GetLibraries().size(), 1u);
    // A valid entry whose create function returns null. The cases below blank one pointer at a
    // time; the last keeps both, so its failure can come from nothing but the call itself.
    PLUGIN_LIBRARY_INFO info = plugins.Loader.GetLibraries()[0];
    struct {
        PLUGIN_LIBRARY_INFO Info;
        const char* Text;
    } const cases[] = {
        {{nullptr, info.DestroyFunc, info.Path}, "Invalid plugin function pointer"},
        {{info.CreateFunc, nullptr, info.Path}, "Invalid plugin function pointer"},
        {info, "Failed to create plugin"},
    };
    for (const auto& c : cases) {
        try {
            Plugin::CPluginAgency agency(c.Info);
            // Reached when the constructor didn't throw.
            ADD_FAILURE() << c.Text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.Text);
        }
    }
}

// Handles to one plug-in object share it, and the last one dropped destroys it. Each round lets
// two threads race for being last; a count that isn't thread-safe would show up as a missing or a
// second destruction over the 200 rounds.
TEST(PluginAgencyTest, ObjectIsDestroyedOnceWhenHandlesAreDroppedOnTwoThreads)
{
    CLoadedPlugins plugins({"observer"});
    TEST_PLUGIN_RECORD& record = plugins.RecordOf(0);
    const PLUGIN_LIBRARY_INFO info = plugins.Loader.GetLibraries()[0];
    constexpr int ROUNDS = 200;
    for (int round = 0; round < ROUNDS; ++round) {
        Plugin::CPluginAgency agency(info);
        Plugin::CPluginAgency first = agency;
        Plugin::CPluginAgency second = agency;
        // Drops the original handle, leaving the two that move into the threads. Otherwise the
        // object would be destroyed on this thread and there would be no race.
        agency = Plugin::CPluginAgency();
        std::thread a([handle = std::move(first)]() mutable { handle = Plugin::CPluginAgency(); });
        // Copies the handle before dropping it, so the count also rises on this thread while the
        // other one lowers it.
        std::thread b([handle = std::move(second)]() mutable { Plugin::CPluginAgency copy = handle; });
        a.join();
        b.join();
    }
    // One object per round, so both counters must end at exactly 200.
    EXPECT_EQ(record.Created, ROUNDS);
    EXPECT_EQ(record.Destroyed, ROUNDS);
}

// Qt casts, C++ casts and signal connections depend on class data that must be the same in the
// viewer and in the module. With a separate copy of IPlugin's meta-object in each, qobject_cast
// would give null and the connection below would not find its signal.
TEST(PluginContractTest, AnObjectMadeInsideAModuleIsAnIPluginToTheViewer)
{
    CLoadedPlugins plugins({"observer"});
    Plugin::CPluginAgency agency(plugins.Loader.GetLibraries()[0]);
    QObject* object = agency.GetPlugin();
    EXPECT_EQ(qobject_cast<IPlugin*>(object), agency.GetPlugin());
    EXPECT_EQ(dynamic_cast<IPlugin*>(object), agency.GetPlugin());
    EXPECT_TRUE(object->metaObject()->inherits(&IPlugin::staticMetaObject));
    EXPECT_STREQ(IPlugin::staticMetaObject.className(), "IPlugin");

    std::vector<int32_t> received;
    // Declared after the vector that the lambda writes to, so it is destroyed first and the
    // connection ends with it.
    QObject receiver;
    QObject::connect(agency.GetPlugin(), &IPlugin::SigPluginMsg, &receiver,
                     [&](const PLUGIN_MSG& msg) { received.push_back(msg.MsgType); });
    // The module is already loaded, so this gives another handle to it, and the signal is emitted
    // by code inside the module.
    QLibrary library(QString::fromStdString(plugins.Paths[0]));
    auto emitFromModule = reinterpret_cast<PTestPluginEmit>(library.resolve("TestPluginEmit"));
    ASSERT_NE(emitFromModule, nullptr);
    // Sender and receiver live on this thread, so the connection is direct and the message has
    // been recorded by the time the call returns.
    emitFromModule(agency.GetPlugin(), PLUGIN_MSG_GUI_SHOWN);
    emitFromModule(agency.GetPlugin(), PLUGIN_MSG_GUI_HIDDEN);
    EXPECT_EQ(received, (std::vector<int32_t>{PLUGIN_MSG_GUI_SHOWN, PLUGIN_MSG_GUI_HIDDEN}));
}

namespace {

// A Plugin.ini in a temporary folder of its own, removed together with the object. With a null
// text no file is written, but Path() still names the place where it would be.
class CIniFile {
public:
    explicit CIniFile(const char* text)
    {
        if (text != nullptr) {
            // The file is closed at the end of this block, so its text is on disk before a test
            // reads it.
            QFile file(QString::fromStdString(Path()));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
    }
    std::string Path() const { return m_dir.path().toStdString() + "/Plugin.ini"; }

private:
    QTemporaryDir m_dir;
};

// Turns entries into one comparable string: ID a, name A, priority 3, enabled, gives "a/A/3/on;".
// No entries give an empty string.
std::string Describe(const std::vector<PLUGIN_SETTING>& settings)
{
    std::string text;
    for (const auto& s : settings) {
        text += s.ID + "/" + s.Name + "/" + std::to_string(s.Priority) + "/" + (s.Enable ? "on" : "off") + ";";
    }
    return text;
}

}  // namespace

TEST(PluginSettingsTest, ReadTable)
{
    const std::string noVersion = "The plugin's setting file contains no version information";
    // The message carries the version as the file states it, such as 0.65537, not a normalized
    // one.
    auto tooHigh = [](const char* version) {
        return std::string("The ini file's plugin specification version(") + version +
               ")is too high (max supported version: 1.0) and default plugin settings will be used. ";
    };
    const char* groups0to2 =
        "[Plugin0]\nID=a\nName=A\nEnable=true\nPriority=3\n"
        "[Plugin1]\nID=b\nName=B\nEnable=false\nPriority=-1\n";
    // The version rows fit a single number, major * 65536 + minor, with 1.0 = 65536 as the limit.
    // So 0.65536 equals the limit and passes, while 0.65537 and 1.1 are both 65537 and fail. A
    // major that is no number passes like 0. Groups are read from 0 up to the first gap, so
    // Plugin3 is left out when Plugin2 is absent, and a group without a priority gives no entry
    // but no error either.
    struct {
        const char* Name;
        std::string Text;
        bool Ok;
        std::string Error;
        std::string Entries;
    } const cases[] = {
        {"no file", "", false, noVersion, ""},
        {"no minor", "[Version]\nMajor=1\n", false, noVersion, ""},
        {"version 1.0", std::string("[Version]\nMajor=1\nMinor=0\n") + groups0to2, true, "",
         "a/A/3/on;b/B/-1/off;"},
        {"version 1.1", std::string("[Version]\nMajor=1\nMinor=1\n") + groups0to2, false, tooHigh("1.1"), ""},
        {"major 0, minor 65536", std::string("[Version]\nMajor=0\nMinor=65536\n") + groups0to2, true, "",
         "a/A/3/on;b/B/-1/off;"},
        {"major 0, minor 65537", "[Version]\nMajor=0\nMinor=65537\n", false, tooHigh("0.65537"), ""},
        {"major no number", std::string("[Version]\nMajor=x\nMinor=0\n") + groups0to2, true, "",
         "a/A/3/on;b/B/-1/off;"},
        {"groups 0, 1, 3", std::string("[Version]\nMajor=1\nMinor=0\n") + groups0to2 +
                               "[Plugin3]\nID=d\nName=D\nEnable=1\nPriority=9\n",
         true, "", "a/A/3/on;b/B/-1/off;"},
        {"group without priority", "[Version]\nMajor=1\nMinor=0\n[Plugin0]\nID=a\nName=A\nEnable=true\n", true, "",
         ""},
    };
    for (const auto& c : cases) {
        // An empty text stands for the case without a file.
        CIniFile file(c.Text.empty() ? nullptr : c.Text.c_str());
        // A new object for each case, so that entries from an earlier one can't hide a read that
        // yields nothing.
        CPluginSettings settings;
        std::string error;
        EXPECT_EQ(settings.Read(file.Path(), error), c.Ok) << c.Name;
        EXPECT_EQ(error, c.Error) << c.Name;
        // A refused file must leave no entries, even when its groups are well formed, as in the
        // 1.1 case.
        EXPECT_EQ(Describe(settings.GetSettings()), c.Entries) << c.Name;
    }
}

TEST(PluginSettingsTest, WriteRenumbersKeepsStaleGroupsAndReportsAFileThatCannotBeWritten)
{
    CIniFile file(
        "[Version]\nMajor=1\nMinor=0\n"
        "[Plugin0]\nID=a\nName=A\nEnable=true\nPriority=1\n[Plugin1]\nID=b\nName=B\nEnable=true\nPriority=2\n"
        "[Plugin2]\nID=c\nName=C\nEnable=true\nPriority=3\n");
    CPluginSettings settings;
    // One entry, written over a file that has three groups.
    settings.SetSettings({{"x", "X", 2, false}});
    std::string error;
    ASSERT_TRUE(settings.Write(file.Path(), error)) << error;

    CPluginSettings reread;
    ASSERT_TRUE(reread.Read(file.Path(), error)) << error;
    // The entry took over group 0, while groups 1 and 2 stayed in the file and are read back as b
    // and c. A shorter list therefore doesn't remove the older groups behind it.
    EXPECT_EQ(Describe(reread.GetSettings()), "x/X/2/off;b/B/2/on;c/C/3/on;");

    // A path below a regular file stops root too, unlike a read-only folder; a folder in the
    // file's place can be neither read nor written. Each says why.
    const std::string below = file.Path() + "/Plugin.ini";
    // The reason after the last colon is the system's own text for a path that runs through a
    // regular file.
    EXPECT_FALSE(settings.Write(below, error));
    EXPECT_EQ(error, "Failed to write the plugin's setting file: " + below + ": Not a directory");
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/Plugin.ini";
    // A folder under the very name the settings file should have.
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    EXPECT_FALSE(reread.Read(folder, error));
    EXPECT_EQ(error, "The plugin's setting file contains no version information: " + folder + ": not a regular file");
    EXPECT_FALSE(settings.Write(folder, error));
    EXPECT_EQ(error, "Failed to write the plugin's setting file: " + folder + ": not a regular file");
}

// What another local user leaves where Plugin.ini is written: a link of theirs in a sticky folder
// everybody may write, to a file only this user may write, and a pipe of theirs with a reader. The
// write fails and neither is written through; reading the pipe never waits for a writer (one comes
// after two seconds with a whole file, should it wait).
TEST(PluginSettingsTest, NeitherWriteNorReadGoesThroughWhatAnotherUserPlanted)
{
    // Giving files to another user, as lchown does below, is reserved for root.
    if (geteuid() != 0) {
        GTEST_SKIP() << "files of another user need root to be made";
    }
    QTemporaryDir dir;
    const std::string shared = dir.path().toStdString() + "/shared";
    const std::string mine = dir.path().toStdString() + "/private/Plugin.ini";
    ASSERT_EQ(0, mkdir(shared.c_str(), 01777));
    // mkdir's mode is reduced by the process's umask, so the sticky and write-for-all bits are set
    // again explicitly.
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    ASSERT_EQ(0, mkdir((dir.path().toStdString() + "/private").c_str(), 0700));
    const std::string link = shared + "/link.ini";
    const std::string fifo = shared + "/fifo.ini";
    // The target needn't exist yet; the loop below creates it.
    ASSERT_EQ(0, symlink(mine.c_str(), link.c_str()));
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    for (const std::string& planted : {link, fifo}) {
        // lchown changes the owner of the link itself, where chown would follow it to the target.
        ASSERT_EQ(0, lchown(planted.c_str(), 65534, 65534));
    }
    // Without O_NONBLOCK this open would wait for a writer. An open reading end also means that
    // opening the pipe for writing would succeed, so the refusal must come from the check of the
    // file's type.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_LE(0, reader);
    CPluginSettings settings;
    settings.SetSettings({{"x", "X", 2, false}});
    // Each path with the reason its write must give: the link is refused for lack of permission,
    // the pipe for not being a regular file.
    const std::pair<std::string, const char*> planted[] = {{link, "Permission denied"}, {fifo, "not a regular file"}};
    for (const auto& [path, why] : planted) {
        // Written afresh for each path and closed before the write is tried, so a change found
        // afterwards can come from that write alone.
        QFile target(QString::fromStdString(mine));
        ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        target.write("[Version]\nMajor=1\nMinor=0\n");
        target.close();
        std::string error;
        EXPECT_FALSE(settings.Write(path, error)) << path;
        EXPECT_EQ(error, "Failed to write the plugin's setting file: " + path + ": " + why);
        ASSERT_TRUE(target.open(QIODevice::ReadOnly));
        EXPECT_EQ(target.readAll(), QByteArray("[Version]\nMajor=1\nMinor=0\n")) << path;
    }
    char got[8];
    // With no writer, read returns 0; with one that has sent nothing, it returns -1 at once. A
    // positive count would mean that settings had reached the pipe.
    EXPECT_GE(0, read(reader, got, sizeof got)) << "nothing went into the pipe";
    // From here on the pipe has no reader unless Read itself opens it, which is what the thread
    // below depends on.
    close(reader);

    // Keeps a waiting Read from hanging the test. If Read is blocked on the pipe, it gets a valid
    // file after two seconds, succeeds, and so fails the check below.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // With no reader, a non-blocking open for writing fails at once, so when Read has already
        // returned the thread just ends.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            const char text[] = "[Version]\nMajor=1\nMinor=0\n";
            // The size less one leaves out the string's closing zero byte.
            EXPECT_EQ(static_cast<ssize_t>(sizeof text - 1), write(fd, text, sizeof text - 1));
            close(fd);
        }
    });
    CPluginSettings reread;
    std::string error;
    EXPECT_FALSE(reread.Read(fifo, error));
    // The thread uses the local path by reference and must end before it goes out of scope.
    writer.join();
    EXPECT_EQ(error, "The plugin's setting file contains no version information: " + fifo + ": not a regular file");
}

namespace {

// Just the numbers, to check how a manager numbers its plug-ins when it stores them.
std::vector<int32_t> Priorities(const std::vector<PLUGIN_SETTING>& settings)
{
    std::vector<int32_t> priorities;
    for (const auto& s : settings) {
        priorities.push_back(s.Priority);
    }
    return priorities;
}

}  // namespace

TEST(PluginManagerTest, OrdersByPriorityLargerFirstWithLoadOrderForEqualOnes)
{
    // Entries are matched by ID, and a plug-in without one counts as priority 0. That puts the
    // observer with -2 behind the two absent ones, and the converter with 1 ahead of them. For the
    // doubled ID the first entry, 4, puts the inverter in front; the second, -4, would put it
    // last.
    struct {
        const char* Name;
        std::vector<PLUGIN_SETTING> Settings;
        std::vector<std::string> Order;
    } const cases[] = {
        {"no settings", {}, {"observer", "inverter", "converter"}},
        {"3, 7, 5",
         {{"observer-id", "", 3, true}, {"inverter-id", "", 7, true}, {"converter-id", "", 5, true}},
         {"inverter", "converter", "observer"}},
        {"negative after absent", {{"observer-id", "", -2, true}}, {"inverter", "converter", "observer"}},
        {"absent after positive", {{"converter-id", "", 1, true}}, {"converter", "observer", "inverter"}},
        {"first entry of an ID counts",
         {{"inverter-id", "", 4, true}, {"inverter-id", "", -4, true}},
         {"inverter", "observer", "converter"}},
    };
    // The modules are loaded once and each case makes its own manager. The order is settled on
    // creation, so no plug-in has to be initialized.
    CLoadedPlugins plugins({"observer", "inverter", "converter"});
    for (const auto& c : cases) {
        std::unique_ptr<Plugin::IPluginManager> manager(plugins.Loader.CreatePluginManager(c.Settings));
        EXPECT_EQ(Names(manager->GetAllPluginAgencies()), c.Order) << c.Name;
    }
}

TEST(PluginManagerTest, AdmissionRefusesWithTextsAndDestroysTheRefusedWithoutUninitialize)
{
    // RecordOf and Paths use the positions in this list, which don't shift when a manager drops a
    // plug-in.
    CLoadedPlugins plugins({"spec_high", "init_fail", "create_null", "throw_std", "observer"});
    TEST_PLUGIN_RECORD& specHigh = plugins.RecordOf(0);
    TEST_PLUGIN_RECORD& initFail = plugins.RecordOf(1);
    TEST_PLUGIN_RECORD& observer = plugins.RecordOf(4);
    // The settings object is shared by the whole process. Emptying it makes sure that the entries
    // checked at the end come from this manager.
    CPluginSettings::GetInstance().SetSettings({});
    {
        // Must exist before the manager does, since the warning about create_null is given while
        // the manager is being created.
        CWarningCapture warnings;
        std::unique_ptr<Plugin::IPluginManager> manager(
            plugins.Loader.CreatePluginManager({{"observer-id", "", 0, false}}));
        // create_null is gone already because it has no object to hold. The other refusals need
        // DoInitAllPlugins, so those plug-ins are still listed here.
        EXPECT_EQ(Names(manager->GetAllPluginAgencies()),
                  (std::vector<std::string>{"spec_high", "init_fail", "throw_std", "observer"}));
        EXPECT_TRUE(warnings.Lines().join("\n").contains("Failed to create plugin")) << warnings.Lines().join("\n").toStdString();

        PLUGIN_INIT_PARAM param;
        std::memset(&param, 0, sizeof param);
        std::list<std::string> errors;
        manager->DoInitAllPlugins(&param, errors);
        // The two are refused at different stages: spec_high for its version, before its
        // Initialize is called, and init_fail because that call fails. The counters below tell the
        // stages apart.
        EXPECT_EQ(errors, (std::list<std::string>{
                              "Failed to initialize Test spec_high \xc2\xb5(" + plugins.Paths[0] +
                                  "). Reason: the plugin secification version(1.1) it follows is too high and the "
                                  "max plugin specification version supported now is 1.0.",
                              "Failed to initialize Test init_fail \xc2\xb5(" + plugins.Paths[1] +
                                  "). Reason: Invalid input param."}));
        // The refused plug-ins leave the whole list, not just the enabled one.
        EXPECT_EQ(Names(manager->GetAllPluginAgencies()), (std::vector<std::string>{"throw_std", "observer"}));
        EXPECT_EQ(specHigh.Initialized, 0);
        EXPECT_EQ(specHigh.Destroyed, 1);  // during admission
        EXPECT_EQ(initFail.Initialized, 1);
        EXPECT_EQ(initFail.Destroyed, 1);
        EXPECT_TRUE(specHigh.TakeMessages().empty());
        // Disabled by its stored setting, the observer is still admitted and initialized, and is
        // told its state once.
        EXPECT_EQ(observer.TakeMessages(), (std::vector<int32_t>{PLUGIN_MSG_DISABLED}));
        EXPECT_EQ(Names(manager->GetEnabledPluginAgencies()), (std::vector<std::string>{"throw_std"}));

        manager->DoUninitAllPlugins();
        // A plug-in whose Initialize failed must not be uninitialized.
        EXPECT_EQ(initFail.Uninitialized, 0);
        // Being disabled doesn't exempt a plug-in from this: it was initialized, so it is
        // uninitialized.
        EXPECT_EQ(observer.Uninitialized, 1);
        EXPECT_EQ(observer.Destroyed, 0);
    }
    // Uninitializing leaves the object alive; it is destroyed when the manager goes at the end of
    // the block.
    EXPECT_EQ(observer.Destroyed, 1);
    // Just the two admitted plug-ins are stored, numbered from their count downwards: 2 for the
    // first, 1 for the last.
    EXPECT_EQ(Describe(CPluginSettings::GetInstance().GetSettings()),
              "throw_std-id/throw_std/2/on;observer-id/observer/1/off;");
}

TEST(PluginManagerTest, ReordersTheWorkingListAndPublishesItWithEnableStatesOnApply)
{
    CLoadedPlugins plugins({"observer", "inverter", "converter"});
    std::unique_ptr<Plugin::IPluginManager> manager(plugins.Loader.CreatePluginManager({}));
    std::list<std::string> errors;
    manager->DoInitAllPlugins(nullptr, errors);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(plugins.RecordOf(i).TakeMessages(), (std::vector<int32_t>{PLUGIN_MSG_ENABLED}));
    }
    // A copy of the list, so the indexes keep their meaning through the moves below: 0 observer, 1
    // inverter, 2 converter.
    Plugin::PluginAgencyList agencies = manager->GetAllPluginAgencies();
    manager->IncreasePriority(agencies[0], true);  // the first: nothing
    manager->DecreasePriority(agencies[2], true);  // the last: nothing
    manager->IncreasePriority(agencies[2], false);
    agencies[0].SetPendingEnabled(false);
    // Neither the move nor the pending state shows before ApplyEnableStates: the order is as
    // loaded and the observer still counts as enabled.
    EXPECT_EQ(Names(manager->GetAllPluginAgencies()), (std::vector<std::string>{"observer", "inverter", "converter"}));
    EXPECT_TRUE(agencies[0].IsEnabled());

    manager->DecreasePriority(agencies[0], false);
    manager->ApplyEnableStates();
    // The converter's step up gave observer, converter, inverter; the observer's step down then
    // gave this order.
    EXPECT_EQ(Names(manager->GetAllPluginAgencies()), (std::vector<std::string>{"converter", "observer", "inverter"}));
    EXPECT_EQ(Names(manager->GetEnabledPluginAgencies()), (std::vector<std::string>{"converter", "inverter"}));
    EXPECT_EQ(plugins.RecordOf(0).TakeMessages().back(), PLUGIN_MSG_DISABLED);

    // Dropped changes: the next Apply publishes what was published before.
    manager->IncreasePriority(agencies[1], false);
    agencies[2].SetPendingEnabled(false);
    // Without this, the next Apply would publish the inverter ahead of the observer and turn the
    // converter off, leaving just the inverter enabled.
    manager->DiscardPendingChanges();
    manager->ApplyEnableStates();
    EXPECT_EQ(Names(manager->GetEnabledPluginAgencies()), (std::vector<std::string>{"converter", "inverter"}));

    manager->DoUninitAllPlugins();
    manager.reset();
    // Numbering falls from 3 at the front to 1 at the back. As larger priorities come first, a
    // manager made from these entries would restore the same order, with the observer second and
    // still off.
    EXPECT_EQ(Priorities(CPluginSettings::GetInstance().GetSettings()), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(Describe(CPluginSettings::GetInstance().GetSettings()),
              "converter-id/converter/3/on;observer-id/observer/2/off;inverter-id/inverter/1/on;");
}
