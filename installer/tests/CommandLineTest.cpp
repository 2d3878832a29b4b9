// The built program, copied into a suite layout of its own with its own driver root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "InstallerWorld.h"

namespace fs = std::filesystem;

namespace {

const std::string INSTALL_LINES =
    "Try Install ZvUSBBase Driver......\n"
    "Install Driver Devcie HID : usb\\vid_2f1a&pid_0101\n"
    "Try Install ZvU3VBase Driver......\n"
    "Install Driver Devcie HID : usb\\vid_2f1a&pid_3000\n"
    "Try Install GigE Camera Filter Driver......\n"
    "Trying to install 'ms_ZvGVFilter'...\n"
    "...done\n";
const std::string REMOVED =
    "RemoveDevice :usb\\vid_2f1a&pid_0101\\zu0001\n"
    "UinstallDriver oem0.infSuccess!!!!!\n"
    "RemoveDevice :usb\\vid_2f1a&pid_3001\\zv0002\n"
    "RemoveDevice :usb\\vid_2f1a&pid_3000\\zv0001\n"
    "UinstallDriver oem1.infSuccess!!!!!\n"
    "Trying to uninstall 'ms_ZvGVFilter'...\n"
    "...done\n"
    "UinstallDriver oem2.infSuccess!!!!!\n";
const char* const INVALID = "Param is invalid!\n";
const char* const STALE = "windows/System32/DriverStore/FileRepository/zvgvfilter.inf_deadbeef";

struct RUN {
    std::string output;
    std::string errors;
    int exitCode = -1;
};

// Runs as another user where the test is root, so that folders without write permission
// really cannot be written.
constexpr uid_t UNPRIVILEGED = 65534;

bool IsLock(const std::string& relative) {
    return relative == "netcfg/writelock" || relative == "run.lock";
}

std::string ReadAll(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof(chunk))) > 0)
        text.append(chunk, static_cast<size_t>(got));
    ::close(fd);
    return text;
}

// Every file below the folder with its content, devices aside; the locks only serialise.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string relative = fs::relative(it->path(), folder).string();
        if (it->is_regular_file() && relative.rfind("devices/", 0) != 0 && !IsLock(relative))
            files[relative] = ReadText(it->path().string());
    }
    return files;
}

class CommandLineTest : public InstallerWorld {
protected:
    void SetUp() override {
        InstallerWorld::SetUp();
        fs::copy_file(INSTALLER_PROGRAM, m_module + "ZvDriverInstall");
        for (const char* folder : {"ZvUSBBase", "ZvU3VBase", "ZvGVFilter"})
            CopyPackages(folder);
        fs::copy(std::string(INSTALLER_TEST_DATA) + "/devices", m_root + "/devices");
        WriteText(m_root + "/" + STALE + "/old.sys", "old");
    }

    // What an install into the test's driver root prints.
    std::string Installed() const { return INSTALL_LINES + RulesLine(m_root); }

    // Runs the copy with the arguments, under the wrapper command when one is given; root null
    // leaves ZV_DRIVER_ROOT unset.
    RUN Run(const std::vector<std::string>& arguments, const char* root, bool unprivileged = false,
            const std::vector<std::string>& wrapper = {}) {
        std::vector<std::string> words = wrapper;
        words.push_back(m_module + "ZvDriverInstall");
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
        if (root)
            environment.push_back(std::string("ZV_DRIVER_ROOT=") + root);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(&entry[0]);
        envp.push_back(nullptr);

        int out[2], err[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            const int input = ::open("/dev/null", O_RDONLY);
            ::dup2(input, 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            if (unprivileged && ::geteuid() == 0 && (::setgid(UNPRIVILEGED) != 0 || ::setuid(UNPRIVILEGED) != 0))
                ::_exit(125);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        RUN run;
        run.output = ReadAll(out[0]);
        run.errors = ReadAll(err[0]);
        int status = 0;
        if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
        return run;
    }

    // Every file of the store and every device with its driver and flags.
    std::map<std::string, std::string> StoreState() const {
        std::map<std::string, std::string> state = FilesBelow(m_root);
        for (const ZvDriverStore::DEVICE_RECORD& device : m_store->EnumerateDevices())
            state["device " + device.instanceId] = device.driver + " " + std::to_string(device.configFlags);
        return state;
    }

    // Every file below the driver root with its content, devices included, and every folder:
    // temporary files, notes and folders that a run left count too.
    std::map<std::string, std::string> EveryFileBelow(const std::string& root) const {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
            const std::string relative = fs::relative(entry.path(), root).string();
            if (!IsLock(relative))
                files[relative] = entry.is_directory() ? "folder" : ReadText(entry.path().string());
        }
        return files;
    }

    // Nothing of the suite is left in the store.
    void ExpectEmptyStore() const {
        for (const char* emptied : {"windows/inf", "windows/System32/drivers",
                                    "windows/System32/DriverStore/FileRepository", "etc/udev/rules.d"})
            EXPECT_TRUE(Names(m_root + "/" + emptied).empty()) << emptied;
    }

    void FreshRoot() {
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        fs::copy(std::string(INSTALLER_TEST_DATA) + "/devices", m_root + "/devices");
    }

    // Installs an earlier version of every package (other INF texts and driver files), then puts
    // the current packages back beside the program: the next install is an upgrade.
    void InstallEarlierVersion() {
        for (const char* folder : {"ZvUSBBase", "ZvU3VBase", "ZvGVFilter"}) {
            for (const std::string& name : Names(m_module + folder)) {
                const std::string path = m_module + folder + "/" + name;
                WriteText(path, ReadText(path) + (name.find(".inf") != std::string::npos ? "; earlier\n" : "earlier"));
            }
        }
        ASSERT_EQ(Run({"i"}, m_root.c_str()).exitCode, 0);
        for (const char* folder : {"ZvUSBBase", "ZvU3VBase", "ZvGVFilter"}) {
            fs::remove_all(m_module + folder);
            CopyPackages(folder);
        }
    }

    // In a mount namespace of its own, on a 2 MiB file system with the given space free: the
    // store copied from the folder, run with the arguments (an upgrade by default), and copied out
    // with the run's errors, output and exit code. Returns 77 where no namespace can be made.
    int RunOnSmallDisk(const std::string& store, size_t freeBytes, const std::string& out,
                       const std::vector<std::string>& arguments = {"i"}) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", m_root.c_str(), "tmpfs", 0, "size=2m,mode=0755") != 0)
            return 77;
        fs::copy(store, m_root, fs::copy_options::recursive);
        struct statvfs disk {};
        ::statvfs(m_root.c_str(), &disk);
        const size_t available = static_cast<size_t>(disk.f_bavail) * disk.f_frsize;
        const int filler = ::open((m_root + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        if (filler < 0 || (available > freeBytes && ::posix_fallocate(filler, 0, available - freeBytes) != 0))
            return 1;
        ::close(filler);
        const RUN run = Run(arguments, m_root.c_str());
        fs::remove(m_root + "/filler");
        fs::copy(m_root, out + "/root", fs::copy_options::recursive);
        WriteText(out + "/errors", run.errors);
        WriteText(out + "/output", run.output);
        WriteText(out + "/exit", std::to_string(run.exitCode));
        return 0;
    }

    // The world as the unprivileged user's: its folders are its own.
    // Everything of the test becomes the user's (a root run refuses a root another user may change).
    void HandTo(uid_t user) {
        if (::geteuid() != 0)
            return;
        ::chmod(m_temp.c_str(), 0755);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_temp))
            ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
        ASSERT_EQ(::chown(m_temp.c_str(), user, user), 0);
    }
};

TEST_F(CommandLineTest, ArgumentsChooseTheSequence) {
    struct CASE {
        std::vector<std::string> arguments;
        std::string output;
        int exitCode;
        bool installed;   // the packages are in the store afterwards
        bool staleKept;   // the earlier filter store folder survived
    } cases[] = {
        {{}, Installed(), 0, true, true},
        {{"i"}, Installed(), 0, true, {}},
        {{"install", "ignored"}, Installed(), 0, true, {}},
        {{"Install"}, INVALID, 2, false, true},
        {{""}, INVALID, 2, false, true},
        {{"x"}, INVALID, 2, false, true},
    };
    for (const CASE& c : cases) {
        fs::remove_all(m_root + "/windows");
        WriteText(m_root + "/" + STALE + "/old.sys", "old");
        const RUN run = Run(c.arguments, m_root.c_str());
        const std::string name = c.arguments.empty() ? "none" : "'" + c.arguments[0] + "'";
        EXPECT_EQ(run.output, c.output) << name;
        EXPECT_EQ(run.exitCode, c.exitCode) << name;
        EXPECT_EQ(Names(m_root + "/windows/inf").size(), c.installed ? 7u : 0u) << name;
        EXPECT_EQ(Exists(m_root + "/" + STALE), c.staleKept) << name;
    }
}

TEST_F(CommandLineTest, UninstallAfterInstallRemovesEverythingItInstalled) {
    for (const char* removal : {"u", "uninstall"}) {
        ASSERT_EQ(Run({"i"}, m_root.c_str()).output, Installed());
        const RUN run = Run({removal}, m_root.c_str());
        EXPECT_EQ(run.output, REMOVED) << removal;
        EXPECT_EQ(run.exitCode, 0) << removal;
        EXPECT_EQ(Names(m_root + "/devices"), std::vector<std::string>{"other-maker.ini"});
        for (const char* emptied : {"windows/inf", "windows/System32/drivers", "windows/System32/DriverStore/FileRepository",
                                    "etc/udev/rules.d"})
            EXPECT_TRUE(Names(m_root + "/" + emptied).empty()) << removal << " " << emptied;
        EXPECT_EQ(ReadText(m_root + "/netcfg/components.ini"), "[Components]\n");
        fs::copy(std::string(INSTALLER_TEST_DATA) + "/devices", m_root + "/devices",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
}

TEST_F(CommandLineTest, AFailedStepEndsWithExitCodeOne) {
    WriteText(m_module + "ZvU3VBase/broken.inf", "[Version]\nClass=Image\n[SourceDisksFiles]\nmissing.sys=1\n");
    const RUN run = Run({"i"}, m_root.c_str());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output.find("Try Install ZvU3VBase Driver......\nTry Install ZvU3VBase Driver......\n"),
              INSTALL_LINES.find("Try Install ZvU3VBase"));
}

// A link or a folder in place of a package's rule file: the removal names the file and fails, and
// says so on its last line; so does the next install, which names it too.
TEST_F(CommandLineTest, ARuleFileThatIsNotAFileIsNamedByRemovalAndInstall) {
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "link" : "folder");
        FreshRoot();
        ASSERT_EQ(Run({"i"}, m_root.c_str()).exitCode, 0);
        const std::vector<std::string> rules = Names(m_root + "/etc/udev/rules.d");
        ASSERT_FALSE(rules.empty());
        const std::string rule = m_root + "/etc/udev/rules.d/" + rules.front();
        fs::remove(rule);
        if (link)
            fs::create_symlink(m_root + "/elsewhere", rule);
        else
            fs::create_directory(rule);
        const RUN removal = Run({"u"}, m_root.c_str());
        EXPECT_EQ(removal.exitCode, 1);
        EXPECT_NE(removal.errors.find(rule + ": not a regular file"), std::string::npos) << removal.errors;
        const std::string last = "Uninstall failed: what could not be removed is named on standard error\n";
        ASSERT_GE(removal.output.size(), last.size());
        EXPECT_EQ(removal.output.substr(removal.output.size() - last.size()), last) << removal.output;
        const RUN install = Run({"i"}, m_root.c_str());
        EXPECT_EQ(install.exitCode, 1);
        EXPECT_NE(install.errors.find(rule + ": not a regular file"), std::string::npos) << install.errors;
    }
}

TEST_F(CommandLineTest, DriverRootChoice) {
    const std::string file = m_temp + "/plain-file";
    WriteText(file, "x");
    const std::string readOnly = m_temp + "/read-only";
    fs::create_directories(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    struct CASE {
        const char* root;
        bool unprivileged;
        std::string errors;
    } cases[] = {
        {"relative/root", false, "ZvDriverInstall: driver root 'relative/root' is not an absolute path\n"},
        {"/", false, "ZvDriverInstall: driver root '/' is the file-system root\n"},
        {file.c_str(), false, "ZvDriverInstall: driver root '" + file + "' is not a folder\n"},
        {readOnly.c_str(), true, "ZvDriverInstall: driver root '" + readOnly + "' cannot be written: Permission denied\n"},
    };
    ::chmod(m_temp.c_str(), 0755);
    for (const CASE& c : cases) {
        const RUN run = Run({"i"}, c.root, c.unprivileged);
        EXPECT_EQ(run.output, "") << c.root;
        EXPECT_EQ(run.errors, c.errors) << c.root;
        EXPECT_EQ(run.exitCode, 1) << c.root;
    }
    EXPECT_FALSE(Exists(m_module + "driverroot"));
    const RUN beside = Run({}, nullptr);
    EXPECT_EQ(beside.exitCode, 0) << beside.output;
    EXPECT_EQ(Names(m_module + "driverroot/windows/inf").size(), 7u);
}

// Root's run refuses a driver root that another user could change: one of theirs, one everybody
// may write, one below a folder of theirs, one holding a folder of theirs. Nothing is written.
TEST_F(CommandLineTest, ARootRunRefusesADriverRootAnotherUserMayChange) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user needs root to be played";
    ::chmod(m_temp.c_str(), 0755);
    const std::string theirs = m_temp + "/theirs";
    fs::create_directories(theirs + "/root");
    ASSERT_EQ(0, ::chown(theirs.c_str(), UNPRIVILEGED, UNPRIVILEGED));
    const std::string everybody = m_temp + "/everybody";
    fs::create_directories(everybody);
    ASSERT_EQ(0, ::chmod(everybody.c_str(), 0777));
    const std::string inner = m_temp + "/inner";
    fs::create_directories(inner + "/windows/inf");
    ASSERT_EQ(0, ::chown((inner + "/windows").c_str(), UNPRIVILEGED, UNPRIVILEGED));
    struct CASE {
        std::string root;
        std::string folder;  // the one named
    } cases[] = {
        {theirs, theirs},
        {everybody, everybody},
        {theirs + "/root", theirs},
        {inner, inner + "/windows"},
    };
    for (const CASE& c : cases) {
        const std::map<std::string, std::string> before = FilesBelow(c.root);
        for (const char* action : {"i", "u"}) {
            const RUN run = Run({action}, c.root.c_str());
            EXPECT_EQ(run.errors, "ZvDriverInstall: driver root '" + c.root + "' cannot be used: another user may change '" +
                                      c.folder + "'\n")
                << c.root << " " << action;
            EXPECT_EQ(run.exitCode, 1) << c.root << " " << action;
        }
        EXPECT_EQ(FilesBelow(c.root), before) << c.root;
    }
    ASSERT_EQ(0, ::chown((inner + "/windows").c_str(), 0, 0));
    const RUN own = Run({"i"}, inner.c_str());
    EXPECT_EQ(own.exitCode, 0) << own.errors;
}

// Each sequence ends in a whole store: file by file the store of one clean install, or the store
// as it was before, with the exit code and the one-line reason the run gives.
TEST_F(CommandLineTest, SequencesEndInAConsistentStore) {
    fs::remove_all(m_root + "/" + STALE);
    const std::map<std::string, std::string> before = StoreState();
    ASSERT_EQ(Run({"i"}, m_root.c_str()).exitCode, 0);
    const std::map<std::string, std::string> installed = StoreState();
    ASSERT_EQ(Run({"u"}, m_root.c_str()).exitCode, 0);
    const std::map<std::string, std::string> removed = StoreState();
    const std::string drivers = m_root + "/windows/System32/drivers";

    struct STEP {
        std::vector<std::string> arguments;
        int exitCode;
        std::function<void()> before;
    };
    struct CASE {
        const char* name;
        std::function<void()> prepare;
        std::vector<STEP> steps;
        const std::map<std::string, std::string>* expected;
        std::string lastErrors;  // standard error of the last step
        bool unprivileged;
    } cases[] = {
        {"install", [] {}, {{{}, 0, {}}}, &installed, "", false},
        {"install again", [] {}, {{{}, 0, {}}, {{}, 0, {}}}, &installed, "", false},
        {"install again after cleaning", [] {}, {{{"i"}, 0, {}}, {{"i"}, 0, {}}}, &installed, "", false},
        {"install again after a package folder went missing",
         [] {},
         {{{"i"}, 0, {}}, {{}, 0, [&] { fs::remove_all(m_root + "/windows/System32/DriverStore/FileRepository"); }}},
         &installed, "", false},
        {"uninstall", [] {}, {{{"i"}, 0, {}}, {{"u"}, 0, {}}}, &removed, "", false},
        {"uninstall again", [] {}, {{{"i"}, 0, {}}, {{"u"}, 0, {}}, {{"u"}, 0, {}}}, &removed, "", false},
        {"failed install is undone",
         [&] { WriteText(m_module + "ZvU3VBase/broken.inf", "[Version]\nClass=Image\n[SourceDisksFiles]\nmissing.sys=1\n"); },
         {{{"i"}, 1, {}}},
         &before,
         "ZvDriverInstall: read driver package failed: " + m_module + "ZvU3VBase/broken.inf: no [Manufacturer] section: "
         "it names no device\n"
         "ZvDriverInstall: copy driver package failed: " + m_module + "ZvU3VBase/missing.sys: missing\n"
         "ZvDriverInstall: install failed; what this run had changed was undone\n",
         false},
        {"install after a failed install",
         [&] { WriteText(m_module + "ZvU3VBase/broken.inf", "\xff\xfe"); },
         {{{"i"}, 1, {}}, {{"i"}, 0, [&] { fs::remove(m_module + "ZvU3VBase/broken.inf"); }}},
         &installed, "", false},
        {"read-only program folder", [&] { ::chmod(m_module.c_str(), 0555); }, {{{"i"}, 0, {}}}, &installed, "", true},
        {"unwritable drivers folder",
         [&] {
             fs::create_directories(drivers);
             ::chmod(drivers.c_str(), 0555);
         },
         {{{"i"}, 1, {}}},
         &before,
         "ZvDriverInstall: install failed: " + drivers + ": cannot be written; nothing was changed\n",
         true},
        {"drivers folder replaced by a link",
         [&] {
             fs::create_directories(m_root + "/windows/System32");
             fs::create_symlink(m_temp, drivers);
         },
         {{{"i"}, 1, {}}},
         &before,
         "ZvDriverInstall: install failed: " + drivers + ": cannot be written; nothing was changed\n",
         false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        fs::copy(std::string(INSTALLER_TEST_DATA) + "/devices", m_root + "/devices");
        ::chmod(m_module.c_str(), 0755);
        fs::remove(m_module + "ZvU3VBase/broken.inf");
        c.prepare();
        HandTo(c.unprivileged ? UNPRIVILEGED : 0);
        RUN run;
        for (const STEP& step : c.steps) {
            if (step.before)
                step.before();
            run = Run(step.arguments, m_root.c_str(), c.unprivileged);
            EXPECT_EQ(run.exitCode, step.exitCode) << run.output << run.errors;
        }
        EXPECT_EQ(run.errors, c.lastErrors);
        std::error_code ignored;
        if (fs::is_symlink(drivers))
            fs::remove(drivers);
        else
            fs::permissions(drivers, fs::perms::owner_all, fs::perm_options::add, ignored);
        EXPECT_EQ(StoreState(), *c.expected);
    }
}

TEST_F(CommandLineTest, NoPackageAtAllIsSaidInOneLine) {
    for (const char* folder : {"ZvUSBBase", "ZvU3VBase", "ZvGVFilter"})
        fs::remove_all(m_module + folder);
    const std::map<std::string, std::string> before = EveryFileBelow(m_root);
    const RUN run = Run({"i"}, m_root.c_str());
    EXPECT_EQ(run.output, "Nothing to install: no driver package in ZvUSBBase, ZvU3VBase or ZvGVFilter; on Linux the "
                          "cameras need none (the README's udev rule lets a group open USB3 Vision cameras)\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(EveryFileBelow(m_root), before) << "nothing is left behind";
    EXPECT_FALSE(Exists(m_root + "/run.lock"));
    // The root beside the program is made for such a run and goes with it, so an installed
    // suite's folder stays as it was installed.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"u"}}) {
        const RUN beside = Run(arguments, nullptr);
        EXPECT_EQ(beside.exitCode, 0) << beside.output << beside.errors;
        EXPECT_FALSE(Exists(m_module + "driverroot")) << beside.output;
    }
}

// Where nothing was installed an uninstall leaves the driver root as it found it: empty, or
// holding only devices that no package beside the program names.
TEST_F(CommandLineTest, UninstallWithNothingInstalledChangesNothing) {
    struct CASE {
        const char* name;
        std::vector<std::string> devices;  // of the test data
        bool packages;                     // beside the program
    } cases[] = {
        {"empty", {}, true},
        {"other-maker", {"other-maker.ini"}, true},
        {"no-package", {"other-maker.ini", "u3v-present.ini", "usb2-present.ini"}, false},
    };
    for (const CASE& c : cases) {
        const std::string root = m_temp + "/" + c.name;
        for (const std::string& device : c.devices)
            WriteText(root + "/devices/" + device, ReadText(std::string(INSTALLER_TEST_DATA) + "/devices/" + device));
        fs::create_directories(root);
        for (const char* folder : {"ZvUSBBase", "ZvU3VBase", "ZvGVFilter"}) {
            fs::remove_all(m_module + folder);
            if (c.packages)
                CopyPackages(folder);
        }
        const RUN run = Run({"u"}, root.c_str());
        EXPECT_EQ(run.output, "Nothing to uninstall: the driver root '" + root + "' holds no install\n") << c.name;
        EXPECT_EQ(run.errors, "") << c.name;
        EXPECT_EQ(run.exitCode, 0) << c.name;
        const std::vector<std::string> expected = c.devices.empty() ? std::vector<std::string>{}
                                                                   : std::vector<std::string>{"devices"};
        EXPECT_EQ(Names(root), expected) << c.name;
        if (!c.devices.empty()) {
            EXPECT_EQ(Names(root + "/devices"), c.devices) << c.name;
        }
    }
}

// A device file that root's run may not write, being another user's, is named, not the INF.
TEST_F(CommandLineTest, ADeviceFileOfAnotherUserIsNamed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user needs root to be played";
    const std::string device = m_root + "/devices/u3v-present.ini";
    ASSERT_EQ(0, ::chown(device.c_str(), UNPRIVILEGED, UNPRIVILEGED));
    const RUN run = Run({"i"}, m_root.c_str());
    EXPECT_EQ(run.errors, "ZvDriverInstall: apply driver to devices usb\\vid_2f1a&pid_3000 failed: " + device +
                              ": access denied (a place cannot be written) (0x5)\n"
                              "ZvDriverInstall: install failed; what this run had changed was undone\n");
    EXPECT_EQ(run.exitCode, 1);
}

// A record the run may not write is said once, however many names the run records.
TEST_F(CommandLineTest, ARecordThatCannotBeWrittenIsSaidOnce) {
    WriteText(RecordPath(), "[AppConfig]\n");
    ::chmod(RecordPath().c_str(), 0444);
    if (::geteuid() == 0) {
        ASSERT_EQ(0, ::chown(RecordPath().c_str(), UNPRIVILEGED, UNPRIVILEGED));
    }
    const RUN run = Run({"i"}, m_root.c_str());
    EXPECT_EQ(run.errors, "ZvDriverInstall: write install record failed: " + RecordPath() + ": Permission denied\n"
                          "ZvDriverInstall: install failed; what this run had changed was undone\n");
    EXPECT_EQ(run.exitCode, 1);
}

// An ordinary user of an installed suite may not make the driver root beside the program: the line
// says so, not that the folder is missing.
TEST_F(CommandLineTest, AnOrdinaryUserIsToldTheRootBesideTheProgramCannotBeMade) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "an ordinary user needs root to be played";
    ::chmod(m_temp.c_str(), 0755);
    const RUN run = Run({}, nullptr, true);
    EXPECT_EQ(run.errors, "ZvDriverInstall: driver root '" + m_module + "driverroot' cannot be made: Permission denied\n");
    EXPECT_EQ(run.exitCode, 1);
}

// Killed at a system call of an install, on an empty store and while upgrading an installed
// one: one normal run afterwards ends in the store of an uninterrupted install, file by file,
// with no temporary file, note or folder left over.
TEST_F(CommandLineTest, AKilledInstallIsFinishedByTheNextRun) {
    const std::string strace = "/usr/bin/strace";
    if (!Exists(strace))
        GTEST_SKIP() << "strace is missing (scripts/setup.sh installs it)";
    struct BASE {
        const char* name;
        std::function<void()> prepare;
    } bases[] = {{"empty store", [] {}}, {"upgrade", [&] { InstallEarlierVersion(); }}};
    const std::string saved = m_temp + "/saved";
    for (const BASE& base : bases) {
        FreshRoot();
        base.prepare();
        fs::remove_all(saved);
        fs::copy(m_root, saved, fs::copy_options::recursive);
        ASSERT_EQ(Run({"i"}, m_root.c_str()).exitCode, 0);
        const std::map<std::string, std::string> expected = EveryFileBelow(m_root);
        for (const char* call : {"openat", "write", "rename", "link", "mkdir", "fchmod", "unlink"}) {
            for (int point : {1, 2, 3, 5, 8, 13}) {
                SCOPED_TRACE(std::string(base.name) + ", killed at " + call + " " + std::to_string(point));
                fs::remove_all(m_root);
                fs::copy(saved, m_root, fs::copy_options::recursive);
                Run({"i"}, m_root.c_str(), false,
                    {strace, "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
                     std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(point)});
                const RUN next = Run({"i"}, m_root.c_str());
                EXPECT_EQ(next.exitCode, 0) << next.output << next.errors;
                EXPECT_EQ(EveryFileBelow(m_root), expected);
            }
        }
    }
}

// The run that broke every later install: killed at its first rename, an INF was stored
// without its package record. An uninstall and then an install still work.
TEST_F(CommandLineTest, AnInstallKilledAtItsFirstRenameLeavesNothingThatStopsTheNext) {
    const std::string strace = "/usr/bin/strace";
    if (!Exists(strace))
        GTEST_SKIP() << "strace is missing (scripts/setup.sh installs it)";
    FreshRoot();
    ASSERT_EQ(Run({"i"}, m_root.c_str()).exitCode, 0);
    const std::map<std::string, std::string> expected = EveryFileBelow(m_root);
    FreshRoot();
    Run({"i"}, m_root.c_str(), false,
        {strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e", "inject=rename:signal=KILL:when=1"});
    const RUN removal = Run({"u"}, m_root.c_str());
    EXPECT_EQ(removal.exitCode, 0) << removal.errors;
    fs::copy(std::string(INSTALLER_TEST_DATA) + "/devices", m_root + "/devices",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);  // plugged in again
    const RUN install = Run({"i"}, m_root.c_str());
    EXPECT_EQ(install.exitCode, 0) << install.errors;
    EXPECT_EQ(EveryFileBelow(m_root), expected);
}

// A store from before the notes existed: an INF stored without its package record is repaired.
TEST_F(CommandLineTest, AStoredInfWithoutItsPackageRecordIsRepaired) {
    FreshRoot();
    ASSERT_EQ(Run({"i"}, m_root.c_str()).exitCode, 0);
    const std::map<std::string, std::string> expected = EveryFileBelow(m_root);
    for (const std::string& name : Names(m_root + "/windows/inf")) {
        if (name.find(".PNF") != std::string::npos && name.rfind("oem", 0) == 0)
            fs::remove(m_root + "/windows/inf/" + name);
    }
    const RUN run = Run({"i"}, m_root.c_str());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(EveryFileBelow(m_root), expected);
}

// Upgrades on a disk with 0 to 40 KiB free: each ends upgraded, or in the old store, file by
// file, saying that the disk is full.
TEST_F(CommandLineTest, AnUpgradeOnAFullDiskEndsInTheOldStore) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount namespace needs root";
    FreshRoot();
    InstallEarlierVersion();
    const std::string old = m_temp + "/old";
    fs::copy(m_root, old, fs::copy_options::recursive);
    const std::map<std::string, std::string> oldFiles = EveryFileBelow(m_root);
    ASSERT_EQ(Run({"i"}, m_root.c_str()).exitCode, 0);
    const std::map<std::string, std::string> upgraded = EveryFileBelow(m_root);
    int failed = 0;
    for (size_t freeKiB = 0; freeKiB <= 40; freeKiB += 4) {
        SCOPED_TRACE(std::to_string(freeKiB) + " KiB free");
        const std::string out = m_temp + "/out";
        fs::remove_all(out);
        fs::create_directories(out);
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(RunOnSmallDisk(old, freeKiB * 1024, out));
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77)
            GTEST_SKIP() << "no mount namespace";
        ASSERT_EQ(WEXITSTATUS(status), 0);
        const std::string errors = ReadText(out + "/errors");
        if (ReadText(out + "/exit") == "0") {
            EXPECT_EQ(EveryFileBelow(out + "/root"), upgraded);
            continue;
        }
        ++failed;
        EXPECT_EQ(ReadText(out + "/exit"), "1");
        EXPECT_EQ(EveryFileBelow(out + "/root"), oldFiles) << errors;
        EXPECT_NE(errors.find("no space left on the device"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("a place cannot be written"), std::string::npos) << errors;
        EXPECT_EQ(ReadText(out + "/output").find("Limited Authority"), std::string::npos);
    }
    EXPECT_GT(failed, 0);
}

// The filter limit refuses the component during an upgrade: the undo puts back the replaced
// driver files and the limit as they were.
TEST_F(CommandLineTest, AnUpgradeRefusedByTheFilterLimitEndsInTheOldStore) {
    FreshRoot();
    InstallEarlierVersion();
    std::string others = "[Components]\n";
    for (int i = 0; i < 14; ++i)
        others += "other" + std::to_string(i) + "=filter\n";
    WriteText(m_root + "/netcfg/components.ini", others);
    const std::string registry = ReadText(m_root + "/registry/HKLM.ini");
    ASSERT_EQ(registry, "[SYSTEM\\CurrentControlSet\\Control\\Network]\nMaxNumFilters=14\n");
    const std::map<std::string, std::string> old = EveryFileBelow(m_root);
    const RUN run = Run({"i"}, m_root.c_str());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("too many network filter drivers"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("what this run had changed was undone\n"), std::string::npos) << run.errors;
    EXPECT_EQ(EveryFileBelow(m_root), old);
}

// An install that kept its record beside the program can be uninstalled.
TEST_F(CommandLineTest, AnEarlierInstallWithItsRecordBesideTheProgramIsUninstalled) {
    ASSERT_EQ(Run({"i"}, m_root.c_str()).exitCode, 0);
    fs::rename(RecordPath(), m_module + "InstallConfig.ini");
    const RUN run = Run({"u"}, m_root.c_str());
    EXPECT_EQ(run.output, REMOVED);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ExpectEmptyStore();
}

// An upgrade removes the earlier filter package, whose name the store then gives to the next
// package: the record forgets it at once, and the uninstall after the upgrade removes everything.
TEST_F(CommandLineTest, UninstallAfterAnUpgradeRemovesEverything) {
    FreshRoot();
    InstallEarlierVersion();
    const RUN upgrade = Run({"i"}, m_root.c_str());
    ASSERT_EQ(upgrade.exitCode, 0) << upgrade.errors;
    // Each stored name stands under one section, and only names of stored packages stand.
    std::map<std::string, int> sections;
    std::istringstream record(Record());
    for (std::string line; std::getline(record, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos && line.compare(equals + 1, 3, "oem") == 0) {
            ++sections[line.substr(equals + 1)];
            EXPECT_TRUE(Exists(m_root + "/windows/inf/" + line.substr(equals + 1))) << line;
        }
    }
    for (const auto& name : sections)
        EXPECT_EQ(name.second, 1) << name.first << " in " << Record();
    const RUN run = Run({"u"}, m_root.c_str());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    ExpectEmptyStore();
}

// A record beside the program whose carry-over into the root was cut, by a full disk or by a kill
// (or an empty record in the root that such a cut left): the next uninstall with space removes
// everything.
TEST_F(CommandLineTest, ACutCarryOverOfTheRecordIsMadeByTheNextRun) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount namespace needs root";
    ASSERT_EQ(Run({"i"}, m_root.c_str()).exitCode, 0);
    fs::rename(RecordPath(), m_module + "InstallConfig.ini");
    const std::string installed = m_temp + "/installed";
    fs::copy(m_root, installed, fs::copy_options::recursive);
    const std::string beside = ReadText(m_module + "InstallConfig.ini");
    struct CUT {
        std::string name;
        std::function<void()> cut;
    } cuts[] = {{"empty record left in the root", [&] { WriteText(RecordPath(), ""); }}};
    std::vector<CUT> all(std::begin(cuts), std::end(cuts));
    const std::string strace = "/usr/bin/strace";
    for (const char* call : {"openat", "write", "rename"}) {
        for (int point = 1; Exists(strace) && point <= 4; ++point) {
            all.push_back({std::string("killed at ") + call + " " + std::to_string(point), [&, call, point] {
                               Run({"u"}, m_root.c_str(), false,
                                   {strace, "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
                                    std::string("inject=") + call + ":signal=KILL:when=" + std::to_string(point)});
                           }});
        }
    }
    for (size_t freeKiB = 0; freeKiB <= 24; freeKiB += 4) {
        all.push_back({std::to_string(freeKiB) + " KiB free", [&, freeKiB] {
                           const std::string out = m_temp + "/out";
                           fs::remove_all(out);
                           fs::create_directories(out);
                           const pid_t child = ::fork();
                           if (child == 0)
                               ::_exit(RunOnSmallDisk(installed, freeKiB * 1024, out, {"u"}));
                           int status = 0;
                           ASSERT_EQ(::waitpid(child, &status, 0), child);
                           ASSERT_TRUE(WIFEXITED(status));
                           ASSERT_EQ(WEXITSTATUS(status), 0) << "no mount namespace";
                           const std::string errors = ReadText(out + "/errors");
                           if (ReadText(out + "/exit") != "0") {
                               EXPECT_NE(errors.find("no space left"), std::string::npos) << errors;
                           }
                           const size_t said = errors.find("carry over install record failed");
                           if (said != std::string::npos) {
                               EXPECT_EQ(errors.find("carry over install record failed", said + 1), std::string::npos)
                                   << "said once: " << errors;
                           }
                           fs::remove_all(m_root);
                           fs::copy(out + "/root", m_root, fs::copy_options::recursive);
                       }});
    }
    for (const CUT& c : all) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root);
        fs::copy(installed, m_root, fs::copy_options::recursive);
        WriteText(m_module + "InstallConfig.ini", beside);
        c.cut();
        const RUN run = Run({"u"}, m_root.c_str());
        // A run cut later than the carry-over may leave names of packages it removed.
        if (&c == &all.front()) {
            EXPECT_EQ(run.exitCode, 0) << run.errors;
        }
        ExpectEmptyStore();
    }
}

// Another local user who can read the driver root holds both locks, on lock files an earlier
// version made for anyone to open: a run of the store's owner takes locks of its own and goes on.
TEST_F(CommandLineTest, LocksHeldByAnotherUserDoNotStopARun) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user needs root to be played";
    ::chmod(m_temp.c_str(), 0755);
    for (const char* lock : {"run.lock", "netcfg/writelock"}) {
        fs::create_directories(fs::path(m_root + "/" + lock).parent_path());
        WriteText(m_root + "/" + lock, "");
        ::chmod((m_root + "/" + lock).c_str(), 0644);
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        if (::setresgid(UNPRIVILEGED, UNPRIVILEGED, UNPRIVILEGED) != 0 ||
            ::setresuid(UNPRIVILEGED, UNPRIVILEGED, UNPRIVILEGED) != 0)
            ::_exit(2);
        for (const std::string& path : {m_root, m_root + "/run.lock", m_root + "/netcfg/writelock"}) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
                ::_exit(3);
        }
        if (::write(ready[1], "r", 1) != 1)
            ::_exit(4);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the other user could not take the locks";
    ::close(ready[0]);
    const RUN install = Run({"i"}, m_root.c_str());
    EXPECT_EQ(install.exitCode, 0) << install.errors;
    EXPECT_EQ(install.output, Installed());
    const RUN removal = Run({"u"}, m_root.c_str());
    EXPECT_EQ(removal.exitCode, 0) << removal.errors;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ExpectEmptyStore();
    for (const char* lock : {"run.lock", "netcfg/writelock"}) {
        struct stat info {};
        ASSERT_EQ(::stat((m_root + "/" + lock).c_str(), &info), 0) << lock;
        EXPECT_EQ(info.st_mode & 077, 0u) << lock;
    }
}

// A reader that stops after the first line: the install goes on to its end all the same, and
// leaves the store of an install whose output was read.
TEST_F(CommandLineTest, AnInstallWhoseReaderStopsEarlyEndsAllTheSame) {
    FreshRoot();
    ASSERT_EQ(Run({"i"}, m_root.c_str()).exitCode, 0);
    const std::map<std::string, std::string> expected = EveryFileBelow(m_root);
    FreshRoot();
    const RUN run = Run({"i"}, m_root.c_str(), false, {"/bin/sh", "-c", "\"$0\" \"$@\" | head -1"});
    EXPECT_EQ(run.output, "Try Install ZvUSBBase Driver......\n");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(EveryFileBelow(m_root), expected);
}

// A package the store refuses: the line names the refused file and says why.
TEST_F(CommandLineTest, ARefusedPackageFileIsNamedWithItsReason) {
    const std::string folder = m_module + "ZvUSBBase/";
    const std::string inf = ReadText(folder + "zvusbcam.inf");
    const std::string sys = ReadText(folder + "zvusbcam.sys");
    struct CASE {
        const char* name;
        std::function<void()> prepare;
        std::string line;
    } cases[] = {
        {"driver file that is a link",
         [&] {
             WriteText(m_temp + "/elsewhere.sys", sys);
             fs::remove(folder + "zvusbcam.sys");
             fs::create_symlink(m_temp + "/elsewhere.sys", folder + "zvusbcam.sys");
         },
         folder + "zvusbcam.sys: a symbolic link, which is never followed"},
        {"INF that is a link",
         [&] {
             WriteText(m_temp + "/elsewhere.inf", inf);
             fs::remove(folder + "zvusbcam.inf");
             fs::create_symlink(m_temp + "/elsewhere.inf", folder + "zvusbcam.inf");
         },
         folder + "zvusbcam.inf: a symbolic link, which is never followed"},
        {"INF of 2 MiB", [&] { WriteText(folder + "zvusbcam.inf", inf + std::string(2u << 20, ';')); },
         folder + "zvusbcam.inf: too large for a driver package file"},
        {"entry that leaves the folder",
         [&] { WriteText(folder + "zvusbcam.inf", inf + "\n[SourceDisksFiles.amd64]\n../../secret=1\n"); },
         folder + "zvusbcam.inf: [SourceDisksFiles] entry '../../secret' names no file beside the INF"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FreshRoot();
        fs::remove_all(folder);
        CopyPackages("ZvUSBBase");
        c.prepare();
        const RUN run = Run({"i"}, m_root.c_str());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errors.find("ZvDriverInstall: copy driver package failed: " + c.line + "\n"), std::string::npos)
            << run.errors;
    }
}

}  // namespace

namespace {

enum HOSTILE { RANDOM, EMPTY, HUGE, LINK, FOLDER, FIFO };

const char* HostileName(HOSTILE kind) {
    static const char* const names[] = {"random", "empty", "huge", "link", "folder", "FIFO"};
    return names[kind];
}

// Puts what a damaged disk, a killed editor or another program could leave in the place of a store
// file: random bytes, nothing, 10 MB, a link to nothing, a folder, a FIFO nobody writes.
void MakeHostile(const std::string& path, HOSTILE kind) {
    fs::remove_all(path);
    switch (kind) {
    case RANDOM: {
        std::string bytes(4096, '\0');
        unsigned value = 12345;
        for (char& byte : bytes) byte = static_cast<char>((value = value * 1103515245u + 12345u) >> 16);
        WriteText(path, bytes);
        break;
    }
    case EMPTY: WriteText(path, ""); break;
    case HUGE: WriteText(path, std::string(10 << 20, 'x')); break;
    case LINK: fs::create_symlink(path + ".gone", path); break;
    case FOLDER: fs::create_directories(path); break;
    case FIFO: ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600)); break;
    }
}

}  // namespace

// A damaged store file never makes a run hang or hide a failure: an uninstall removes every
// package and rule of ours, or names the damaged file on standard error and exits 1; an install
// after it ends in a whole install, or names the file and exits 1.
TEST_F(CommandLineTest, HostileStoreFilesNeverHideAFailure) {
    const std::vector<std::string> timeout{"/usr/bin/timeout", "-s", "KILL", "30"};
    for (const char* file : {"InstallConfig.ini", "windows/inf/oem0.PNF", "netcfg/components.ini", "registry/HKLM.ini"}) {
        for (HOSTILE kind : {RANDOM, EMPTY, HUGE, LINK, FOLDER, FIFO}) {
            SCOPED_TRACE(std::string(file) + " " + HostileName(kind));
            FreshRoot();
            ASSERT_EQ(Run({"i"}, m_root.c_str()).exitCode, 0);
            const std::string path = m_root + "/" + file;
            MakeHostile(path, kind);
            for (const char* action : {"u", "i"}) {
                const RUN run = Run({action}, m_root.c_str(), false, timeout);
                const bool named = run.errors.find(path) != std::string::npos;
                EXPECT_TRUE(run.exitCode == 0 || (run.exitCode == 1 && named))
                    << action << " exit " << run.exitCode << ": " << run.errors;
                if (run.exitCode == 0 && std::string(action) == "u") {
                    ExpectEmptyStore();
                }
                if (run.exitCode == 0 && std::string(action) == "i") {
                    EXPECT_EQ(Names(m_root + "/windows/inf").size(), 7u) << run.errors;
                }
                EXPECT_TRUE(run.exitCode != 0 || run.errors.empty()) << action << ": " << run.errors;
                // What is wrong is said, not a reason that belongs to another failure.
                for (const char* misleading : {"no space left", "Invalid argument", "another run"})
                    EXPECT_EQ(run.errors.find(misleading), std::string::npos) << action << ": " << run.errors;
            }
        }
    }
}

// Each rename of the journal is followed by a sync of the driver root, so that a power loss after
// the run cannot bring back notes it had dropped or lose notes it had made.
TEST_F(CommandLineTest, EachJournalRenameIsFollowedByASyncOfTheRoot) {
    const std::string strace = "/usr/bin/strace";
    if (!Exists(strace))
        GTEST_SKIP() << "strace is missing (scripts/setup.sh installs it)";
    const std::string trace = m_temp + "/calls";
    for (const char* action : {"i", "u"}) {
        SCOPED_TRACE(action);
        // LeakSanitizer cannot work under a tracer: the sanitizer build checks leaks elsewhere.
        const RUN run = Run({action}, m_root.c_str(), false,
                            {"/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", strace, "-f", "-y", "-e",
                             "trace=rename,renameat,renameat2,fsync", "-o", trace});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        std::istringstream calls(ReadText(trace));
        int renames = 0;
        bool synced = true;
        for (std::string line; std::getline(calls, line);) {
            if (line.find("rename") != std::string::npos && line.find("/journal") != std::string::npos) {
                EXPECT_TRUE(synced) << "no sync of the root before " << line;
                ++renames;
                synced = false;
            } else if (line.find("fsync(") != std::string::npos && line.find("<" + m_root + ">") != std::string::npos) {
                synced = true;
            }
        }
        EXPECT_EQ(renames, 2);
        EXPECT_TRUE(synced) << "no sync of the root after the last journal rename";
    }
}

// A link or a FIFO in the place of the run lock is put aside for a new lock: the run goes on and
// what the link names stays as it was.
TEST_F(CommandLineTest, ALinkOrFifoInPlaceOfTheRunLockIsPutAside) {
    const std::string lock = m_root + "/run.lock";
    const std::string elsewhere = m_temp + "/elsewhere";
    for (const char* kind : {"link", "dangling link", "FIFO"}) {
        SCOPED_TRACE(kind);
        FreshRoot();
        WriteText(elsewhere, "kept");
        if (std::string(kind) == "FIFO")
            ASSERT_EQ(0, ::mkfifo(lock.c_str(), 0600));
        else
            fs::create_symlink(std::string(kind) == "link" ? elsewhere : elsewhere + ".gone", lock);
        const RUN run = Run({"i"}, m_root.c_str(), false, {"/usr/bin/timeout", "-s", "KILL", "30"});
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(ReadText(elsewhere), "kept");
        EXPECT_FALSE(fs::is_symlink(lock));
    }
}
