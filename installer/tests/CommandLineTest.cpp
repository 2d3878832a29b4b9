// The built program, copied into a suite layout of its own with its own driver root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "InstallerWorld.h"

namespace fs = std::filesystem;

namespace {

const std::string INSTALLED =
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
    int exitCode = -1;
};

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

    // Runs the copy with the arguments; root null leaves ZV_DRIVER_ROOT unset.
    RUN Run(const std::vector<std::string>& arguments, const char* root) {
        std::vector<std::string> words{m_module + "ZvDriverInstall"};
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

        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        pid_t child = -1;
        RUN run;
        const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(out[0], chunk, sizeof(chunk))) > 0)
            run.output.append(chunk, static_cast<size_t>(got));
        ::close(out[0]);
        int status = 0;
        if (spawned == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
        return run;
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
        {{}, INSTALLED, 0, true, true},
        {{"i"}, INSTALLED, 0, true, false},
        {{"install", "ignored"}, INSTALLED, 0, true, false},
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
        ASSERT_EQ(Run({"i"}, m_root.c_str()).output, INSTALLED);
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
              INSTALLED.find("Try Install ZvU3VBase"));
}

TEST_F(CommandLineTest, DriverRootChoice) {
    const std::string file = m_temp + "/plain-file";
    WriteText(file, "x");
    struct CASE {
        const char* root;
        std::string output;
    } cases[] = {
        {"relative/root", "ZvDriverInstall: driver root 'relative/root' is not an absolute path\n"},
        {"/", "ZvDriverInstall: driver root '/' is the file-system root\n"},
        {file.c_str(), "ZvDriverInstall: driver root '" + file + "' is not a folder\n"},
    };
    for (const CASE& c : cases) {
        const RUN run = Run({"i"}, c.root);
        EXPECT_EQ(run.output, c.output) << c.root;
        EXPECT_EQ(run.exitCode, 1) << c.root;
    }
    EXPECT_FALSE(Exists(m_module + "driverroot"));
    const RUN beside = Run({}, nullptr);
    EXPECT_EQ(beside.exitCode, 0) << beside.output;
    EXPECT_EQ(Names(m_module + "driverroot/windows/inf").size(), 7u);
}

}  // namespace
