// Running suite programs found through files that another process holds open or mapped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "InstallSequences.h"
#include "InstallerWorld.h"

namespace {

// A child process that holds a file open (or only mapped) until it is destroyed.
class CHolder {
public:
    // Returns only once the child has reported whether it holds the file, so a test can check the
    // file right away without sleeping. The child then stays alive until the destructor lets it
    // go.
    CHolder(const std::string& path, bool mapOnly) {
        // The child reports through ready; the parent ends the child by closing its end of
        // release.
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        // Both processes now own all four pipe ends and must close those they don't use. If the
        // child kept its copy of release[1], its read below would never see the end of the pipe
        // and the destructor would wait forever.
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), O_RDONLY);
            // With mapOnly the descriptor is closed right after mapping, so the mapping alone
            // keeps the file in use. Without it, map stays null, which differs from MAP_FAILED and
            // so passes the test below.
            void* map = mapOnly && fd >= 0 ? ::mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0) : nullptr;
            if (mapOnly && fd >= 0)
                ::close(fd);
            const char held = (fd >= 0 && map != MAP_FAILED) ? 1 : 0;
            if (::write(ready[1], &held, 1) == 1) {
                char ignored;
                // Nothing is ever written to this pipe. The read blocks until the parent closes
                // its end, then returns 0 and the child exits.
                while (::read(release[0], &ignored, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char held = 0;
        // Stays false when the child failed to open or map the file, and also when it ended
        // without reporting. Tests assert Held() first, so that a failed setup is not taken for a
        // wrong result.
        m_held = ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    // The pipe must be closed before waiting, since the child exits only on that. Waiting also
    // ensures that the child is gone, and the file released, when the destructor returns.
    ~CHolder() {
        if (m_release >= 0)
            ::close(m_release);
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    bool Held() const { return m_held; }

private:
    // These defaults let the destructor skip both steps when a pipe could not be made.
    pid_t m_child = -1;
    int m_release = -1;
    bool m_held = false;
};

const char* const WARNING_EN = "is running，please close it before you click “ok”，then uninstalling will continue. ";

class RunningProgramTest : public InstallerWorld {
protected:
    // Four programs and six producers are plain text files; what matters to the checks is who
    // holds them, not what they contain. Each text names its file so that a test can tell whether
    // it was altered.
    void SetUp() override {
        InstallerWorld::SetUp();
        for (const char* kind : {"Demo/Win32/", "Demo/Win64/"}) {
            for (const char* name : {"ZorvinView", "ZvGigeIPConfig"})
                WriteText(m_suite + "/" + kind + name, std::string("program ") + name);
        }
        for (const char* kind : {"GenTL/Win32/", "GenTL/Win64/"}) {
            for (const char* name : {"ZvUSBTL.cti", "ZvGVTL.cti", "ZvU3VTL.cti"})
                WriteText(m_suite + "/" + kind + name, std::string("producer ") + name);
        }
    }
    // The notices, with every file the checks examined.
    std::string Warn(std::vector<std::string>& examined) {
        // Passes the real check through a recorder, which notes the paths in the order they are
        // examined, relative to the suite root; the +1 drops the slash.
        return CaptureOutput([&] {
            WarnAboutRunningPrograms(m_suite, [&](const std::string& path) {
                examined.push_back(path.substr(m_suite.size() + 1));
                return IsFileInUse(path);
            });
        });
    }
};

TEST_F(RunningProgramTest, FileInUseMeansOpenOrMappedByAnotherProcess) {
    const std::string file = m_suite + "/Demo/Win64/ZorvinView";
    EXPECT_FALSE(IsFileInUse(m_suite + "/Demo/Win64/missing"));
    EXPECT_FALSE(IsFileInUse(file));
    {
        // A descriptor of the calling process does not count as use; only other processes do.
        const int own = ::open(file.c_str(), O_RDONLY);
        EXPECT_FALSE(IsFileInUse(file));  // this process only
        ::close(own);
    }
    // The holder is destroyed at the end of each round, so the check after the loop also shows
    // that the file is free again.
    for (bool mapOnly : {false, true}) {
        CHolder holder(file, mapOnly);
        ASSERT_TRUE(holder.Held());
        EXPECT_TRUE(IsFileInUse(file)) << (mapOnly ? "mapped" : "open");
    }
    EXPECT_FALSE(IsFileInUse(file));
}

TEST_F(RunningProgramTest, TheFirstRunningViewerStopsItsCheckAndWarnsOnce) {
    const std::string viewer = m_suite + "/Demo/Win32/ZorvinView";
    struct stat before {};
    // Taken before the checks, so the comparison at the end shows that examining a file neither
    // rewrites it nor touches its modification time.
    ASSERT_EQ(::stat(viewer.c_str(), &before), 0);
    CHolder holder(viewer, false);
    ASSERT_TRUE(holder.Held());

    std::vector<std::string> examined;
    EXPECT_EQ(Warn(examined), std::string("Warning！\n    Demo（ZorvinView）") + WARNING_EN + "\n");
    // Nine of the ten files appear: the Win32 viewer is held, so its Win64 twin is skipped, while
    // the other program and the producers are still examined. Win32 comes before Win64 for each
    // name.
    EXPECT_EQ(examined, (std::vector<std::string>{
                            "Demo/Win32/ZorvinView", "Demo/Win32/ZvGigeIPConfig", "Demo/Win64/ZvGigeIPConfig",
                            "GenTL/Win32/ZvUSBTL.cti", "GenTL/Win64/ZvUSBTL.cti", "GenTL/Win32/ZvGVTL.cti",
                            "GenTL/Win64/ZvGVTL.cti", "GenTL/Win32/ZvU3VTL.cti", "GenTL/Win64/ZvU3VTL.cti"}));
    struct stat after {};
    ASSERT_EQ(::stat(viewer.c_str(), &after), 0);
    EXPECT_EQ(ReadText(viewer), "program ZorvinView");
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(RunningProgramTest, AHeldUsb2ProducerStopsTheProducerCheck) {
    CHolder holder(m_suite + "/GenTL/Win32/ZvUSBTL.cti", true);
    ASSERT_TRUE(holder.Held());
    std::vector<std::string> examined;
    EXPECT_EQ(Warn(examined), std::string("Warning！\n    A application which controls the cameras") + WARNING_EN + "\n");
    EXPECT_EQ(examined.back(), "GenTL/Win32/ZvUSBTL.cti");
    // The four program files come first and the held producer is the fifth. All producers share
    // one check, so this first hit also skips the GigE and USB3 ones.
    EXPECT_EQ(examined.size(), 5u);
    EXPECT_EQ(ReadText(m_suite + "/GenTL/Win32/ZvUSBTL.cti"), "producer ZvUSBTL.cti");
}

TEST_F(RunningProgramTest, ChineseNoticeUsesFullWidthParentheses) {
    // Must be written before Warn runs, because the notice language is read from the record.
    WriteText(RecordPath(), "[AppConfig]\nLanguage=cn\n");
    CHolder holder(m_suite + "/Demo/Win64/ZvGigeIPConfig", false);
    ASSERT_TRUE(holder.Held());
    std::vector<std::string> examined;
    EXPECT_EQ(Warn(examined),
              "警告！\n    卸载程序检测到IP配置工具（ZvGigeIPConfig）正在运行！\r\n 请务必关闭后，点击\"确认\"继续卸载，否则会出现系统异常!\n");
}

}  // namespace
