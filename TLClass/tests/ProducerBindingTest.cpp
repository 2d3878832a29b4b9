/*
 * Checks how a producer library is found through GENICAM_GENTL64_PATH, which files a root process
 * refuses, and how the chosen file is loaded and its functions looked up. The search tests use
 * tiny placeholder files, as only names, folders and permissions matter there; the loading tests
 * use real fake producers. Tests that change owners need root and are skipped otherwise.
 * Environment variables, the current folder and the logger belong to the whole process, so a test
 * that changes them has to leave them fit for the next one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <cstdio>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "EnvironmentGuard.h"
#include "TLClassLoadTL/CtiRetrival.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/Environment.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/ZvException.h"

namespace fs = std::filesystem;

namespace {

// One byte is enough, since these files are searched for but never loaded.
void Touch(const fs::path& path) { std::ofstream(path.string()) << "x"; }

// Follows the link to the running test binary, so the result does not depend on the current
// folder. SetUp creates files there, so that folder must be writable.
fs::path ProgramFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Lays out folders A and B with one producer of their own each and "Both.cti" in the two of them.
// Two more names carry the process ID: one lies only beside the test program, the other both there
// and in A.
class ProducerSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID keeps test processes that run at the same time out of each other's
        // folders.
        m_Root = fs::path(::testing::TempDir()) / ("tlclass_search_" + std::to_string(::getpid()));
        fs::create_directories(m_Root / "A");
        fs::create_directories(m_Root / "B");
        Touch(m_Root / "A" / "ZvU3VTL.cti");
        Touch(m_Root / "A" / "Both.cti");
        Touch(m_Root / "B" / "Both.cti");
        Touch(m_Root / "B" / "ZvGVTL.cti");
        m_ProgramOnly = ProgramFolder() / ("TLClassProgramOnly_" + std::to_string(::getpid()) + ".cti");
        Touch(m_ProgramOnly);
        Touch(ProgramFolder() / ("TLClassEverywhere_" + std::to_string(::getpid()) + ".cti"));
        Touch(m_Root / "A" / ("TLClassEverywhere_" + std::to_string(::getpid()) + ".cti"));
    }
    void TearDown() override {
        fs::remove_all(m_Root);
        // The program folder also holds the test binary, so the files put there are removed one by
        // one and not with the folder.
        fs::remove(m_ProgramOnly);
        fs::remove(ProgramFolder() / ("TLClassEverywhere_" + std::to_string(::getpid()) + ".cti"));
    }
    std::string Dir(const char* name) const { return (m_Root / name).string(); }
    std::string In(const char* dir, const std::string& name) const { return (m_Root / dir / name).string(); }

    EnvironmentGuard m_Path{"GENICAM_GENTL64_PATH"};
    fs::path m_Root;
    fs::path m_ProgramOnly;
};

TEST_F(ProducerSearchTest, FirstDirectoryHoldingANameWins) {
    const std::string pid = std::to_string(::getpid());
    const std::string programOnly = m_ProgramOnly.filename().string();
    const std::string everywhere = "TLClassEverywhere_" + pid + ".cti";
    // Each row gives a search path, the wanted names and the expected files. Entries may be split
    // by ':' or ';', and empty ones are skipped. Results follow the order of the names, not of the
    // folders: with B before A, "Both.cti" comes from B. A name found nowhere, such as
    // ZvUSBTL.cti, is left out as long as another is found, and a name given twice is returned
    // twice. The last row has its name in A and in the program folder, and A wins.
    const struct {
        std::string Value;
        std::vector<std::string> Names;
        std::vector<std::string> Expected;
    } cases[] = {
        {Dir("A") + ":" + Dir("B"), {"Both.cti"}, {In("A", "Both.cti")}},
        {Dir("B") + ";" + Dir("A"), {"Both.cti"}, {In("B", "Both.cti")}},
        {"::" + Dir("B") + ";;" + Dir("A") + ":", {"ZvGVTL.cti", "ZvU3VTL.cti"}, {In("B", "ZvGVTL.cti"), In("A", "ZvU3VTL.cti")}},
        {Dir("A") + "/", {"ZvGVTL.cti", "ZvUSBTL.cti", "ZvU3VTL.cti"}, {In("A", "ZvU3VTL.cti")}},
        {Dir("A"), {"ZvU3VTL.cti", "ZvU3VTL.cti"}, {In("A", "ZvU3VTL.cti"), In("A", "ZvU3VTL.cti")}},
        {"", {programOnly}, {(ProgramFolder() / programOnly).string()}},
        {Dir("A"), {everywhere}, {In("A", everywhere)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Value);
        setenv("GENICAM_GENTL64_PATH", c.Value.c_str(), 1);
        EXPECT_EQ(c.Expected, CCtiRetrival::GetTLFilePaths(c.Names));
    }
}

TEST_F(ProducerSearchTest, EmptyEntriesNeverNameTheRootFolder) {
    // An empty entry joined with "/" and the name would give "/etc/passwd", a file that exists on
    // a normal system. Getting the not-found error therefore shows that the empty entries were
    // dropped.
    setenv("GENICAM_GENTL64_PATH", ":;:", 1);
    EXPECT_THROW(CCtiRetrival::GetTLFilePaths({"etc/passwd"}), CNotFoundTLError);
}

TEST_F(ProducerSearchTest, RelativeEntriesNeverNameTheCurrentFolder) {
    // The destructor goes back to the old folder however the test body ends, and it does so before
    // TearDown deletes m_Root, which is the current folder meanwhile.
    struct CURRENT_FOLDER {
        fs::path Before = fs::current_path();
        ~CURRENT_FOLDER() { fs::current_path(Before); }
    } restore;
    fs::current_path(m_Root);
    // Goes up from m_Root and back into it, so this entry really reaches folder A from the current
    // folder, just as "A" and "./A" do. All three hold "Both.cti", so getting the copy in B proves
    // that they were passed over.
    const std::string here = "../" + m_Root.filename().string() + "/A";
    setenv("GENICAM_GENTL64_PATH", ("A:./A;" + here + ":" + Dir("B")).c_str(), 1);
    EXPECT_EQ(std::vector<std::string>{In("B", "Both.cti")}, CCtiRetrival::GetTLFilePaths({"Both.cti"}));
    // With no absolute entry left, the file in A stays unfound although the relative path to it is
    // valid.
    setenv("GENICAM_GENTL64_PATH", "A", 1);
    EXPECT_THROW(CCtiRetrival::GetTLFilePaths({"ZvU3VTL.cti"}), CNotFoundTLError);
}

// Serves as both user and group ID of the unprivileged caller, and matches the 65534 in the
// permission rows below.
const uid_t kInvokingUser = 65534;

// A set-uid-root copy of the search helper, in folder.
fs::path SetUidRootHelper(const fs::path& folder) {
    const fs::path copy = folder / "search";
    fs::copy_file(ZV_SEARCH_HELPER_PATH, copy);
    // The owner is changed first because chown may clear the set-uid bit. Mode 04755 is that bit
    // plus read and execute for everybody, so the invoking user can start the copy.
    if (chown(copy.c_str(), 0, 0) != 0 || chmod(copy.c_str(), 04755) != 0) {
        ADD_FAILURE() << "cannot make " << copy << " set-uid root";
    }
    return copy;
}

// What the set-uid copy prints for name, its debug lines first, run by the invoking user (uid and
// gid 65534, no other group).
std::string SearchedBy(const fs::path& helper, const std::string& name) {
    int output[2];
    if (pipe(output) != 0) {
        return "no pipe";
    }
    // The child turns itself into the unprivileged user and then becomes the helper; the parent
    // keeps its root rights and only reads.
    const pid_t child = fork();
    if (child == 0) {
        const gid_t group = kInvokingUser;
        // Standard output and standard error share the pipe, so the debug lines and the result
        // arrive as one text. The groups are dropped before the user ID, because after setuid the
        // process no longer has the right to change them.
        if (dup2(output[1], 1) < 0 || dup2(output[1], 2) < 0 || setgroups(1, &group) != 0 || setgid(group) != 0 ||
            setuid(kInvokingUser) != 0) {
            // _exit ends the child without running the test program's exit handlers or flushing
            // its copied buffers. Code 100 means the switch of user failed, 101 that the helper
            // could not be started.
            _exit(100);
        }
        execl(helper.c_str(), helper.c_str(), name.c_str(), static_cast<char*>(nullptr));
        _exit(101);
    }
    // The parent must close its own write end, or the read loop would never see the end of the
    // output.
    close(output[1]);
    std::string printed;
    char chunk[512];
    for (ssize_t got; (got = read(output[0], chunk, sizeof(chunk))) > 0;) {
        printed.append(chunk, static_cast<size_t>(got));
    }
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The raw wait status is appended on failure: a child that left with code 100 shows up as
    // "status 25600", which is 100 * 256. The comparison in the test then fails with a visible
    // reason.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? printed : printed + "status " + std::to_string(status);
}

// Run by root, a producer another user planted or may change is skipped with a debug line: in a
// folder everybody may write, in a folder of that user's, a file of theirs, a file everybody may
// write. The next folder's file of the same name is taken instead. A set-uid-root program keeps
// the invoking user's group: what that group may write is theirs too.
TEST_F(ProducerSearchTest, ARootProgramSkipsProducersAnotherUserMayChange) {
    // Giving files to other users and making a set-uid-root copy both need root.
    if (geteuid() != 0) {
        GTEST_SKIP() << "runs as root only";
    }
    EnvironmentGuard debug{"ZV_DEBUG_OUTPUT"};
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    const std::string planted = In("C", "Both.cti");
    const fs::path setUidHelper = SetUidRootHelper(m_Root);
    // One combination of owner, group and mode for folder C and the file in it. Rows with setUid
    // run the search in the helper started by the invoking user, the others run it in this
    // process.
    struct ROW {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner;
        gid_t folderGroup;
        mode_t fileMode;
        uid_t fileOwner;
        gid_t fileGroup;
        bool setUid;
    } rows[] = {
        {"world-writable folder", 0777, 0, 0, 0644, 0, 0, false},
        {"sticky world-writable folder", 01777, 0, 0, 0755, 0, 0, false},
        {"folder of another user", 0755, 65534, 65534, 0644, 0, 0, false},
        {"file of another user", 0755, 0, 0, 0644, 65534, 0, false},
        {"file everybody may write", 0755, 0, 0, 0666, 0, 0, false},
        {"file another group may write", 0755, 0, 0, 0664, 0, 65534, false},
        {"folder another group may write", 0775, 0, 65534, 0644, 0, 0, false},
        {"set-uid: folder the invoking user's group may write", 0775, 0, kInvokingUser, 0644, 0, 0, true},
        {"set-uid: file the invoking user's group may write", 0755, 0, 0, 0664, 0, kInvokingUser, true},
        {"set-uid: folder of the invoking user", 0755, kInvokingUser, kInvokingUser, 0644, 0, 0, true},
    };
    fs::create_directories(m_Root / "C");
    Touch(planted);
    // C comes first, so without the permission check its file would win; B holds the file that is
    // expected instead.
    setenv("GENICAM_GENTL64_PATH", (Dir("C") + ":" + Dir("B")).c_str(), 1);
    const std::string skipped =
        "GENICAM_GENTL64_PATH: producer \"" + planted + "\" skipped: another user may change it or its folder\n";
    for (const ROW& row : rows) {
        // Every row sets owner, group and mode of both folder and file, so nothing carries over
        // from the row before. The mode follows the owner, as chown may clear mode bits.
        ASSERT_EQ(0, chown(Dir("C").c_str(), row.folderOwner, row.folderGroup));
        ASSERT_EQ(0, chmod(Dir("C").c_str(), row.folderMode));
        ASSERT_EQ(0, chown(planted.c_str(), row.fileOwner, row.fileGroup));
        ASSERT_EQ(0, chmod(planted.c_str(), row.fileMode));
        if (row.setUid) {
            // The helper's output is the debug line followed by the path it found and a line end.
            EXPECT_EQ(skipped + In("B", "Both.cti") + "\n", SearchedBy(setUidHelper, "Both.cti")) << row.what;
            continue;
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(std::vector<std::string>{In("B", "Both.cti")}, CCtiRetrival::GetTLFilePaths({"Both.cti"}))
            << row.what;
        EXPECT_EQ(skipped, testing::internal::GetCapturedStderr()) << row.what;
    }
    // The same file is accepted once folder and file belong to root and nobody else may write
    // them. This shows that the rows were skipped for their permissions and not for their place or
    // name.
    ASSERT_EQ(0, chown(Dir("C").c_str(), 0, 0));
    ASSERT_EQ(0, chmod(Dir("C").c_str(), 0755));
    ASSERT_EQ(0, chown(planted.c_str(), 0, 0));
    ASSERT_EQ(0, chmod(planted.c_str(), 0644));
    EXPECT_EQ(std::vector<std::string>{planted}, CCtiRetrival::GetTLFilePaths({"Both.cti"})) << "root's own";
    EXPECT_EQ(planted + "\n", SearchedBy(setUidHelper, "Both.cti")) << "root's own, set-uid";
}

// Whether the file is mapped into this process, wherever its name is now.
bool IsMapped(const struct stat& file) {
    // A line here holds address range, permissions, offset, device, inode and an optional path.
    // Device and inode are compared instead of the path, because they stay with the file when it
    // or its folder is renamed.
    std::ifstream maps("/proc/self/maps");
    std::string range, permissions, offset, device;
    unsigned long inode = 0;
    std::string rest;
    while (maps >> range >> permissions >> offset >> device >> inode) {
        // Takes the rest of the line, which may be blank or contain spaces. Without it the path
        // would be read as the next line's address range.
        std::getline(maps, rest);
        unsigned int major = 0, minor = 0;
        // The device is written as two hexadecimal numbers: "fd:01" is read as major 253 and minor
        // 1 and then joined by makedev to compare with st_dev. The inode alone would not do, since
        // it is unique only within one file system.
        if (inode == file.st_ino && std::sscanf(device.c_str(), "%x:%x", &major, &minor) == 2 &&
            makedev(major, minor) == file.st_dev) {
            return true;
        }
    }
    return false;
}

// Another user flips what the path on GENICAM_GENTL64_PATH reaches, between root's producer and
// theirs, as fast as they can, while root looks for the producer and loads it: with a link of
// theirs in a sticky folder everybody may write, and by swapping two folders inside one of
// theirs. Root never has their file mapped, whatever moment the flip lands.
TEST(ProducerRaceTest, ARootProgramNeverLoadsAProducerAnotherUserFlipsIn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "runs as root only";
    }
    const uid_t other = 65534;
    const fs::path root = fs::path(::testing::TempDir()) / ("tlclass_race_" + std::to_string(::getpid()));
    // folderOnPath is what the search path names and the flipper keeps changing; theirs is the
    // folder that holds the other user's copy when the row starts.
    struct ROW {
        const char* what;
        fs::path folderOnPath;
        fs::path theirs;
    } rows[] = {
        {"their link in a shared folder", root / "shared" / "link", root / "shared" / "evil"},
        {"their folder swapped", root / "own" / "sub", root / "own" / "alt"},
    };
    fs::create_directories(root / "shared" / "good");
    fs::create_directories(root / "shared" / "evil");
    fs::create_directories(root / "own" / "sub");
    fs::create_directories(root / "own" / "alt");
    // The sticky bit lets everybody create entries here but rename or remove only their own, as in
    // a shared temporary folder.
    ASSERT_EQ(0, chmod((root / "shared").c_str(), 01777));
    for (const fs::path& folder : {root / "shared" / "good", root / "own" / "sub"}) {
        fs::copy_file(ZV_FAKE_TL_PATH, folder / "FakeTL.cti");
    }
    // Both copies have the same content, but the second is a file of its own with its own inode,
    // which is how IsMapped tells them apart.
    for (const fs::path& folder : {root / "shared" / "evil", root / "own" / "alt"}) {
        fs::copy_file(ZV_FAKE_TL_PATH, folder / "FakeTL.cti");
        ASSERT_EQ(0, chown((folder / "FakeTL.cti").c_str(), other, other));
        ASSERT_EQ(0, chown(folder.c_str(), other, other));
    }
    // Owning the parent folder is enough to swap the names inside it, even though "sub" itself
    // still belongs to root.
    ASSERT_EQ(0, chown((root / "own").c_str(), other, other));
    ASSERT_EQ(0, symlink("good", (root / "shared" / "link").c_str()));
    // lchown changes the link itself and not the folder it points to. The flipper must own the
    // link to replace it in the sticky folder.
    ASSERT_EQ(0, lchown((root / "shared" / "link").c_str(), other, other));
    EnvironmentGuard path{"GENICAM_GENTL64_PATH"};
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.what);
        struct stat theirFile {};
        // Taken before the flipper starts: once the folders are being swapped, this path may lead
        // to root's copy instead.
        ASSERT_EQ(0, stat((row.theirs / "FakeTL.cti").c_str(), &theirFile));
        // The child flips without end and never returns to the test code; the parent kills it
        // after the attempts.
        const pid_t flipper = fork();
        ASSERT_LE(0, flipper);
        if (flipper == 0) {
            // The group goes first, because after setuid the process may no longer change it.
            if (setgid(other) != 0 || setuid(other) != 0) _exit(1);
            const fs::path folder = row.folderOnPath.parent_path();
            const std::string next = (folder / "next").string();
            for (bool evil = true;; evil = !evil) {
                // Compares pointers, not text. That works because row is a reference into rows, so
                // only the first element has this very pointer.
                if (row.what == rows[0].what) {
                    // symlink cannot replace an existing name, so the new link is made under a
                    // spare name and renamed over the old one in one step. The path thus leads to
                    // one of the two folders at any moment. The unlink clears a spare left by a
                    // failed round.
                    unlink(next.c_str());
                    if (symlink(evil ? "evil" : "good", next.c_str()) == 0) rename(next.c_str(), row.folderOnPath.c_str());
                } else {
                    // RENAME_EXCHANGE swaps both names in one step, so neither is missing in
                    // between.
                    renameat2(AT_FDCWD, row.folderOnPath.c_str(), AT_FDCWD, row.theirs.c_str(), RENAME_EXCHANGE);
                }
            }
        }
        setenv("GENICAM_GENTL64_PATH", row.folderOnPath.c_str(), 1);
        int loaded = 0;
        int theirsMapped = 0;
        for (int attempt = 0; attempt < 400; ++attempt) {
            try {
                const std::vector<std::string> found = CCtiRetrival::GetTLFilePaths({"FakeTL.cti"});
                const CGenTLLib lib(found.front());
                ++loaded;
                // Checked while lib is still in scope, as its mapping is what matters; the bool
                // adds 0 or 1.
                theirsMapped += IsMapped(theirFile);
            } catch (const CNotFoundTLError&) {
            } catch (const CUnexpectedError&) {
            }
        }
        kill(flipper, SIGKILL);
        // Reaping the child makes sure that it has stopped flipping before the next row starts or
        // the folders are removed.
        waitpid(flipper, nullptr, 0);
        EXPECT_EQ(0, theirsMapped) << "of " << loaded << " loads";
    }
    fs::remove_all(root);
}

TEST_F(ProducerSearchTest, NothingFoundIsNotFoundTL) {
    setenv("GENICAM_GENTL64_PATH", Dir("A").c_str(), 1);
    // An empty list of names has to fail in the same way as a name that no folder holds.
    for (const std::vector<std::string>& names : {std::vector<std::string>{}, std::vector<std::string>{"ZvUSBTL.cti"}}) {
        try {
            CCtiRetrival::GetTLFilePaths(names);
            ADD_FAILURE() << "nothing thrown";
        } catch (const CNotFoundTLError& error) {
            EXPECT_EQ("Not found TL library", error.GetDescription());
            EXPECT_EQ("CCtiRetrival::__GetFilePath", error.GetMethod());
        }
    }
}

TEST_F(ProducerSearchTest, UnsetPathSearchesNothing) {
    unsetenv("GENICAM_GENTL64_PATH");
    try {
        // The file does exist in the program folder, so this shows that an unset variable ends the
        // search before that folder is tried, and with CUnexpectedError instead of the not-found
        // error.
        CCtiRetrival::GetTLFilePaths({m_ProgramOnly.filename().string()});
        ADD_FAILURE() << "nothing thrown";
    } catch (const CUnexpectedError& error) {
        EXPECT_EQ("Failed to get GenTL path", error.GetDescription());
        EXPECT_EQ("CCtiRetrival::__GetTLDirectoryPath", error.GetMethod());
        EXPECT_EQ(-1, error.GetCode());
    }
}

TEST(GenICamEnvironmentTest, CopiesInOrderAndAMissingOneFails) {
    const char* names[] = {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE",
                           "GENICAM_ROOT_V2_3", "GENICAM_LOG_CONFIG_V2_3", "GENICAM_CACHE_V2_3"};
    std::vector<std::unique_ptr<EnvironmentGuard>> guards;
    for (const char* name : names) {
        // Each guard is created before its variable is unset, and the vector keeps it alive to the
        // end of the test.
        guards.push_back(std::make_unique<EnvironmentGuard>(name));
        unsetenv(name);
    }
    setenv("ZORVIN_GENICAM_ROOT", "/opt/genicam", 1);
    setenv("ZORVIN_GENICAM_CACHE", "", 1);
    // The log configuration is the second of the three and is not set, so the copy stops there:
    // the root before it has already been copied, the cache after it has not.
    EXPECT_THROW(CopyGenICamEnvironment(), CUnexpectedError);
    EXPECT_STREQ("/opt/genicam", std::getenv("GENICAM_ROOT_V2_3"));
    EXPECT_EQ(nullptr, std::getenv("GENICAM_CACHE_V2_3"));

    setenv("ZORVIN_GENICAM_LOG_CONFIG", "/opt/log.cfg", 1);
    // With the missing variable set, the copy runs through all three.
    CopyGenICamEnvironment();
    EXPECT_STREQ("/opt/log.cfg", std::getenv("GENICAM_LOG_CONFIG_V2_3"));
    EXPECT_STREQ("", std::getenv("GENICAM_CACHE_V2_3"));
}

TEST(GenTLLibTest, UnloadableFileFailsWithItsPath) {
    const std::string path = ::testing::TempDir() + "NoSuchProducer.cti";
    try {
        CGenTLLib lib(path);
        ADD_FAILURE() << "nothing thrown";
    } catch (const CUnexpectedError& error) {
        // The description ends with a line break, which is part of the text callers get.
        EXPECT_EQ("Failed to load file " + path + "\n", error.GetDescription());
        EXPECT_EQ("CGenTLLib::CGenTLLib", error.GetMethod());
        EXPECT_EQ(-1, error.GetCode());
    }
}

TEST(GenTLLibTest, MissingFunctionsAreLoggedAndFailOnlyWhenCalled) {
    CLogger& logger = CLogger::GetInstance();
    const int32_t savedMode = logger.GetMode();
    logger.SetMode(CLogger::MODE_DEBUGGER);
    logger.DisableTimestamp();
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    // The constructor looks up the functions and logs those it does not find, so the logger and
    // the capture have to be ready before it runs.
    auto lib = std::make_unique<CGenTLLib>(ZV_FAKE_PARTIAL_TL_PATH);
    const std::string output = ::testing::internal::GetCapturedStderr();
    unsetenv("ZV_DEBUG_OUTPUT");
    logger.EnableTimestamp();
    logger.SetMode(savedMode);

    // Two line breaks follow the function name. The TLOpen check below uses only one, so it would
    // match any such message about that function.
    EXPECT_NE(std::string::npos, output.find("Failed to get ProcAddress GCGetLastError\n\n"));
    EXPECT_NE(std::string::npos, output.find("Failed to get ProcAddress DSGetBufferChunkData\n\n"));
    EXPECT_EQ(std::string::npos, output.find("ProcAddress TLOpen\n"));

    TL_HANDLE system = nullptr;
    EXPECT_EQ(GC_ERR_SUCCESS, lib->GCInitLib());
    EXPECT_EQ(GC_ERR_SUCCESS, lib->TLOpen(&system));
    EXPECT_NE(nullptr, system);
    uint32_t count = 0;
    // A call to a function the library does not export returns FUNCTION_MISSING, so the load
    // succeeds and callers learn of the gap only through the result code.
    EXPECT_EQ(CGenTLLib::FUNCTION_MISSING, lib->TLGetNumInterfaces(system, &count));
    EXPECT_FALSE(lib->HasFunction("GCReadPort"));
    EXPECT_TRUE(lib->HasFunction("TLOpen"));
    EXPECT_EQ(nullptr, lib->GetFunctionByName("GCReadPort"));
}

TEST(GenTLLibTest, PlugInFunctionsAreFoundByName) {
    const CGenTLLib lib(ZV_FAKE_TL_PATH);
    for (const char* name : {"GCReadPort", "GCWritePort", "GCReadPortStacked", "GCWritePortStacked", "GCGetLastError"}) {
        EXPECT_NE(nullptr, lib.GetFunctionByName(name)) << name;
    }
    // Only the plug-in functions can be fetched by name. TLOpen is one that CGenTLLib calls
    // itself, so a nullptr here does not mean that the library lacks it; HasFunction answers that
    // question.
    EXPECT_EQ(nullptr, lib.GetFunctionByName("TLOpen"));
}

}  // namespace
