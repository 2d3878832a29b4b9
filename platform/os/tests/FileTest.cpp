/*
 * Tests the file calls and helpers on real files in a temporary folder that each fixture makes and
 * removes. The first part covers paths, times, the create dispositions and the reading of regular
 * files. The larger part covers ReplaceFile and MakeFolders: which symbolic links they follow,
 * which files they refuse, who can see the temporary file, and what remains after a failure or a
 * killed run. Those tests act as a second user by changing the owner of links or by dropping
 * privileges in a forked child, so the CPlantedLinks cases are skipped without root.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "TestHandles.h"
#include "os/FileUtil.h"
#include "os/StringUtil.h"

using namespace ZvOS;
using namespace GenICam::Client;

namespace {

class CTempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a literal.
        char pattern[] = "/tmp/zv_os_test_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + m_folder).c_str()); }

    std::string Path(const char* name) const { return m_folder + "/" + name; }

    std::string m_folder;
};

TEST(GetFileDirectory, PartBeforeTheLastSeparatorOfEitherKind) {
    // Both kinds of slash count, whichever comes last: "C:\dir/sub\file.xml" is cut at the
    // backslash. A file directly under the root gives an empty text, and a trailing separator is
    // simply dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\dir/sub\\file.xml", "C:\\dir/sub"},
        {"C:\\dir\\sub/file.xml", "C:\\dir\\sub"},
        {"file.xml", ""},
        {"", ""},
        {"/file", ""},
        {"/a/b/", "/a/b"},
        {"dir\\", "dir"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, GetFileDirectory(c.first)) << c.first;
}

using CFiles = CTempFolder;

TEST_F(CFiles, ExistsAndRemove) {
    const std::string path = Path("a.txt");
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(RemoveFile(path));
    // The unnamed CHandle is destroyed at the end of the statement, so the file is created and
    // closed again at once.
    CHandle(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(FileExists(path));
    EXPECT_TRUE(FileExists(m_folder)) << "a folder exists too";
    EXPECT_TRUE(RemoveFile(path));
    EXPECT_FALSE(FileExists(path));
}

TEST_F(CFiles, FileTimesOrTheTwoMessages) {
    const std::string path = Path("times.txt");
    CHandle(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    const FILE_TIMES times = GetFileTimes(path);
    EXPECT_GE(times.lastWriteTime.wYear, 2024);
    EXPECT_GE(times.creationTime.wMonth, 1);
    EXPECT_LE(times.lastAccessTime.wMonth, 12);

    try {
        GetFileTimes(Path("missing"));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ("Failed to open file " + Path("missing"), error.what());
    }
    // One name of 2000 characters is longer than the file system takes, so opening it fails. The
    // prefix is 20 characters long, which leaves 1003 characters of the path in a message of 1023
    // and its terminator.
    const std::string longPath = "/" + std::string(2000, 'x');
    try {
        GetFileTimes(longPath);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(("Failed to open file " + longPath).substr(0, 1023), error.what()) << "cut to its 1024-byte buffer";
    }
}

TEST_F(CFiles, CreateReadAndWriteFollowTheDispositions) {
    const std::string path = Path("data.bin");
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    {
        CHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_NE(INVALID_HANDLE_VALUE, file.get());
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file.get(), "hello", 5, &written, nullptr));
        EXPECT_EQ(5u, written);
    }
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());

    // OPEN_ALWAYS succeeds on an existing file and still sets the last error, so this error has to
    // be read although the handle is valid.
    CHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError()) << "success over an existing file";
    char text[8] = {};
    DWORD read = 0;
    OVERLAPPED at1{};
    // Reading starts at the offset in the record: from byte 1 of the five in "hello" only four
    // remain, although eight were asked for. The zeroed array supplies the terminator.
    at1.Offset = 1;
    EXPECT_TRUE(ReadFile(file.get(), text, sizeof(text), &read, &at1));
    EXPECT_EQ(4u, read);
    EXPECT_STREQ("ello", text);
    EXPECT_FALSE(WriteFile(file.get(), "x", 1, &read, nullptr)) << "opened for reading only";

    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(m_folder.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError()) << "a folder is no file";
}

// Anything but a regular file is refused before it is opened, so a FIFO never blocks the reader.
TEST_F(CFiles, RegularFilesOnlyAndWithinTheLimit) {
    const std::string file = Path("settings.txt");
    const std::string fifo = Path("fifo");
    const std::string link = Path("link");
    const std::string big = Path("big");
    std::FILE* text = std::fopen(file.c_str(), "w");
    ASSERT_NE(nullptr, text);
    std::fputs("Width=64\n", text);
    std::fclose(text);
    CHandle(CreateFileA(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    // truncate extends the empty file to 65 bytes, one more than the limit of 64 used below.
    ASSERT_EQ(0, truncate(big.c_str(), 65));
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, symlink(file.c_str(), link.c_str()));
    struct ROW {
        std::string path;
        bool followLinks;
        int error;  // 0: read
    } rows[] = {
        {file, false, 0},
        {link, true, 0},
        {link, false, EINVAL},
        {fifo, true, EINVAL},
        {m_folder, true, EINVAL},
        {"/dev/zero", true, EINVAL},
        {big, true, EFBIG},
        {Path("missing"), true, ENOENT},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.path + (row.followLinks ? " followed" : ""));
        // Old content in the output shows that a failed read empties it and does not leave what
        // was there.
        std::string bytes = "old";
        errno = 0;
        EXPECT_EQ(row.error == 0, ReadRegularFile(row.path, 64, row.followLinks, bytes));
        if (row.error == 0) {
            EXPECT_EQ("Width=64\n", bytes);
        } else {
            EXPECT_EQ(row.error, errno);
            EXPECT_EQ("", bytes);
            // The size limit is an argument of ReadRegularFile alone, so the file that is merely
            // too big is left out here; the other refusals must be the same in both functions.
            if (row.error != EFBIG) {
                EXPECT_EQ(-1, OpenRegularFile(row.path, row.followLinks));
            }
        }
    }
}

std::string Contents(const std::string& path) {
    // A failed read yields an empty text, so a comparison with expected content fails. Files over
    // 1024 bytes count as failed too.
    std::string bytes;
    ReadRegularFile(path, 1024, true, bytes);
    return bytes;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    while (const dirent* entry = listing ? readdir(listing) : nullptr)
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    if (listing) closedir(listing);
    // The order of readdir is unspecified; sorting lets whole listings be compared.
    std::sort(names.begin(), names.end());
    return names;
}

void Write(const std::string& path, const char* text) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    // A fatal assertion in a helper leaves only the helper, so the calling test runs on after the
    // failure is recorded.
    ASSERT_NE(nullptr, file);
    std::fputs(text, file);
    std::fclose(file);
}

// What another local user would plant: a link of theirs in a sticky folder everybody may write
// (as /tmp), to a file only the caller may write.
class CPlantedLinks : public CTempFolder {
protected:
    void SetUp() override {
        CTempFolder::SetUp();
        // Skipping in SetUp keeps the test body from running, so the tests below can rely on being
        // root.
        if (geteuid() != 0) GTEST_SKIP() << "links of another user need root to be made";
        m_shared = Path("shared");
        m_private = Path("private");
        ASSERT_EQ(0, mkdir(m_shared.c_str(), 0777));
        // The mode given to mkdir is reduced by the umask and need not set the sticky bit, so the
        // full mode is set separately.
        ASSERT_EQ(0, chmod(m_shared.c_str(), 01777));
        ASSERT_EQ(0, mkdir(m_private.c_str(), 0700));
        Write(m_private + "/target", "owner's");
    }
    std::string LinkOf(uid_t owner, const std::string& name, const std::string& to) {
        return LinkIn(m_shared, owner, name, to);
    }
    static std::string LinkIn(const std::string& folder, uid_t owner, const std::string& name, const std::string& to) {
        const std::string link = folder + "/" + name;
        EXPECT_EQ(0, symlink(to.c_str(), link.c_str()));
        // lchown changes the link itself, where chown would change the file it leads to. The -1
        // leaves the group as it is.
        EXPECT_EQ(0, lchown(link.c_str(), owner, static_cast<gid_t>(-1)));
        return link;
    }
    // A folder of another user's own, not sticky, that only they may write (a suite they unpacked).
    std::string FolderOf(uid_t owner, const std::string& name) {
        const std::string folder = Path(name.c_str());
        EXPECT_EQ(0, mkdir(folder.c_str(), 0755));
        EXPECT_EQ(0, chown(folder.c_str(), owner, owner));
        return folder;
    }
    std::string m_shared, m_private;
};

TEST_F(CPlantedLinks, ALinkOfAnotherUserInASharedFolderIsNeverFollowed) {
    const uid_t other = 65534;
    const std::string file = m_private + "/target";
    // The rows build their links while the list is initialised, from top to bottom, and that order
    // matters: "hop" leads to the "planted" link of the first row, and the last row puts its link
    // into the "a1dir" folder of the fourth. Refused are links of the other user, as the last part
    // of a path or in its middle, in the sticky folder and in a folder of their own. A link owned
    // by root is followed even inside that user's folder.
    struct ROW {
        std::string path;
        REPLACE_RESULT result;
    } rows[] = {
        {LinkOf(other, "planted", file), REPLACE_OPEN_FAILED},
        {LinkOf(other, "planted-folder", m_private) + "/target", REPLACE_OPEN_FAILED},
        {LinkOf(other, "hop", m_shared + "/planted") + "/../shared/hop", REPLACE_OPEN_FAILED},
        {LinkIn(FolderOf(other, "a1dir"), other, "important.conf", file), REPLACE_OPEN_FAILED},
        {LinkIn(FolderOf(other, "a2dir"), other, "folder", m_private) + "/target", REPLACE_OPEN_FAILED},
        {LinkOf(geteuid(), "own", file), REPLACE_DONE},
        {LinkIn(Path("a1dir"), 0, "root's", file), REPLACE_DONE},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.path);
        // The target is written afresh for each row, so a row that changed it cannot spoil the
        // check of the next.
        Write(file, "owner's");
        errno = 0;
        EXPECT_EQ(row.result, ReplaceFile(row.path, "settings"));
        std::string bytes;
        if (row.result == REPLACE_DONE) {
            EXPECT_EQ("settings", Contents(file));
        } else {
            // The caller is root, for whom the kernel's permission bits would not stop the write,
            // so EACCES here comes from the rule about links.
            EXPECT_EQ(EACCES, errno);
            EXPECT_EQ("owner's", Contents(file));
            errno = 0;
            EXPECT_FALSE(ReadRegularFile(row.path, 1024, true, bytes)) << "reading obeys the same rule";
            EXPECT_EQ(EACCES, errno);
        }
    }
}

// Missing folders are made by the same rule: never where a planted link leads.
TEST_F(CPlantedLinks, FoldersAreNeverMadeWhereAPlantedLinkLeads) {
    const uid_t other = 65534;
    struct ROW {
        std::string path;
        bool made;
    } rows[] = {
        {LinkOf(other, "planted", m_private) + "/made/deeper", false},
        {LinkIn(FolderOf(other, "theirs"), other, "folder", m_private) + "/made", false},
        {LinkOf(geteuid(), "own", m_private) + "/mine/deeper", true},
        {Path("plain/a/b"), true},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.path);
        errno = 0;
        EXPECT_EQ(row.made, MakeFolders(row.path));
        if (!row.made) {
            EXPECT_EQ(EACCES, errno);
            // The folder behind the link must not have been made, not even the first of the
            // missing ones.
            EXPECT_EQ(-1, access((m_private + "/made").c_str(), F_OK));
        }
    }
    EXPECT_EQ(0, access((m_private + "/mine/deeper").c_str(), F_OK));
    EXPECT_TRUE(MakeFolders(Path("plain/a/b"))) << "a folder already there";
    Write(Path("plain/file"), "x");
    // A regular file stands where a folder is needed, so no folder can be made below it, and
    // ENOTDIR names that reason.
    EXPECT_FALSE(MakeFolders(Path("plain/file/below")));
    EXPECT_EQ(ENOTDIR, errno);
    // An unprivileged caller follows it as the kernel would: outside a sticky folder, or where the
    // folder's owner made it.
    ASSERT_EQ(0, chmod(m_folder.c_str(), 0755));
    const std::string readable = Path("readable");
    Write(readable, "anyone's");
    const std::string link = LinkOf(other, "to-readable", readable);
    const auto followedByAnotherUser = [&] {
        // Giving up root cannot be undone in this process, so a child does it and reports through
        // its exit code: 0 for read, 1 for EACCES, 3 for another error and 2 when the ids could
        // not be changed.
        const pid_t child = fork();
        if (child == 0) {
            // The group goes first, since the process may no longer change it once it has lost the
            // root user id. User 65533 is a third party, neither root nor the owner of the link.
            if (setresgid(65533, 65533, 65533) != 0 || setresuid(65533, 65533, 65533) != 0) _exit(2);
            std::string bytes;
            _exit(ReadRegularFile(link, 1024, true, bytes) ? 0 : errno == EACCES ? 1 : 3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(1, followedByAnotherUser()) << "a sticky folder of root's";
    ASSERT_EQ(0, chmod(m_shared.c_str(), 0777));
    EXPECT_EQ(0, followedByAnotherUser()) << "a folder that is not sticky";
    ASSERT_EQ(0, chmod(m_shared.c_str(), 01777));
    // The link's owner now owns the folder as well. That is the case in which the kernel follows a
    // link in a sticky folder for anybody.
    ASSERT_EQ(0, chown(m_shared.c_str(), other, static_cast<gid_t>(-1)));
    EXPECT_EQ(0, followedByAnotherUser()) << "a link of the folder's owner";
    // A privileged caller follows it in neither case.
    std::string bytes;
    // The folder is still sticky and owned by the link's owner, the case the unprivileged reader
    // was just allowed. Root is refused here, and again once the sticky bit is gone.
    EXPECT_FALSE(ReadRegularFile(link, 1024, true, bytes));
    ASSERT_EQ(0, chmod(m_shared.c_str(), 0777));
    EXPECT_FALSE(ReadRegularFile(link, 1024, true, bytes));
}

// While a file only its owner may read is replaced, another user watching the folder never reads
// the new bytes from the temporary file.
TEST_F(CPlantedLinks, AnotherUserNeverReadsTheTemporaryOfAPrivateFile) {
    ASSERT_EQ(0, chmod(m_folder.c_str(), 0755));
    const std::string folder = Path("open");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    const std::string file = folder + "/secret";
    Write(file, "old");
    ASSERT_EQ(0, chmod(file.c_str(), 0600));
    // One pipe tells the parent that the watch is in place, so that no temporary is created
    // unseen. The other brings back how many files the watcher managed to open.
    int ready[2];
    int counted[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(counted));
    const pid_t watcher = fork();
    ASSERT_LE(0, watcher);
    if (watcher == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
        const int events = inotify_init1(IN_CLOEXEC);
        // Watching for creation gives the watcher the earliest moment at which a new name can be
        // opened.
        if (events < 0 || inotify_add_watch(events, folder.c_str(), IN_CREATE) < 0) _exit(3);
        if (write(ready[1], "r", 1) != 1) _exit(4);
        int opened = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(events, buffer, sizeof(buffer));
            if (got <= 0) break;
            // One read can return several events of different length. Each is a fixed header
            // followed by len bytes of name, so the position advances by both.
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events arrive in the order of creation, so by the time "stop" shows up all the
                // temporaries before it have been tried.
                if (event->len > 0 && std::string(event->name) == "stop") {
                    if (write(counted[1], &opened, sizeof(opened)) != sizeof(opened)) _exit(5);
                    _exit(0);
                }
                const int fd = event->len > 0 ? open((folder + "/" + event->name).c_str(), O_RDONLY) : -1;
                if (fd >= 0) {
                    ++opened;
                    close(fd);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        _exit(6);
    }
    char byte = 0;
    ASSERT_EQ(1, read(ready[0], &byte, 1)) << "the other user could not watch";
    // A large content and many rounds keep each temporary around longer and give the watcher many
    // chances to open one.
    const std::string bytes(64 * 1024, 's');
    for (int round = 0; round < 1000; ++round)
        ASSERT_EQ(REPLACE_DONE, ReplaceFile(file, bytes));
    Write(folder + "/stop", "");
    // The -1 remains if the count never arrives, so a failed read cannot pass for zero opened
    // files.
    int opened = -1;
    EXPECT_EQ(static_cast<ssize_t>(sizeof(opened)), read(counted[0], &opened, sizeof(opened)));
    waitpid(watcher, nullptr, 0);
    for (int fd : {ready[0], ready[1], counted[0], counted[1]})
        close(fd);
    EXPECT_EQ(0, opened) << "temporaries another user opened";
    struct stat status {};
    ASSERT_EQ(0, stat(file.c_str(), &status));
    // The new file takes over the mode of the one it replaced, so a private file stays private
    // after the save.
    EXPECT_EQ(0600u, status.st_mode & 07777);
}

// Whatever else another user leaves under the name, or under the names of the temporary files,
// the caller's own files stay as they were and nothing is written through a name.
TEST_F(CPlantedLinks, OnlyARegularFileOfTheCallersIsReplaced) {
    const uid_t other = 65534;
    const std::string file = m_private + "/target";
    const std::string fifo = m_shared + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    ASSERT_EQ(0, chown(fifo.c_str(), other, other));
    // A FIFO opened for reading without blocking lets a writer open it at once. If ReplaceFile did
    // write to it, the bytes would be there to find below instead of the test hanging.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_LE(0, reader);
    const std::string theirs = m_shared + "/theirs";
    Write(theirs, "their file");
    ASSERT_EQ(0, chown(theirs.c_str(), other, other));
    const std::string mine = m_shared + "/mine";
    Write(mine, "old");
    // The names earlier versions would have tried, as links to the caller's file.
    for (int n = 0; n < 100; ++n)
        LinkOf(other, ".mine." + std::to_string(getpid()) + "." + std::to_string(n) + ".tmp", file);
    struct stat before {};
    ASSERT_EQ(0, stat(mine.c_str(), &before));
    struct ROW {
        std::string path;
        REPLACE_RESULT result;
        int error;
    } rows[] = {
        {fifo, REPLACE_OPEN_FAILED, EINVAL},
        {theirs, REPLACE_OPEN_FAILED, EACCES},
        {"/dev/null", REPLACE_OPEN_FAILED, EINVAL},
        {m_shared, REPLACE_OPEN_FAILED, EINVAL},
        {mine, REPLACE_DONE, 0},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.path);
        errno = 0;
        EXPECT_EQ(row.result, ReplaceFile(row.path, "settings"));
        if (row.error) {
            EXPECT_EQ(row.error, errno);
        }
    }
    char got[16];
    // With no writer, read returns 0 or fails with -1; a positive result would mean that content
    // went into the pipe.
    EXPECT_GE(0, read(reader, got, sizeof(got))) << "nothing went into the pipe";
    close(reader);
    EXPECT_EQ("their file", Contents(theirs));
    EXPECT_EQ("owner's", Contents(file));
    EXPECT_EQ("settings", Contents(mine));
    struct stat after {};
    ASSERT_EQ(0, stat(mine.c_str(), &after));
    // The old file still exists while its successor is being written, so the two cannot share an
    // inode number. An equal number would mean that the old file was overwritten in place.
    EXPECT_NE(before.st_ino, after.st_ino) << "replaced by a new file, not written through its name";
}

// Another user swaps a folder of theirs on the path with a link to the caller's folder, as fast as
// they can, while the caller replaces a file through that path: the caller's file never changes.
TEST_F(CPlantedLinks, AFolderSwappedForALinkDuringTheWalkIsNeverFollowed) {
    ASSERT_EQ(0, chmod(m_folder.c_str(), 0755));
    const std::string swapped = m_shared + "/swapped";
    const std::string link = m_shared + "/link";
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t swapper = fork();
    ASSERT_LE(0, swapper);
    if (swapper == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
        // The child makes two names: a real folder of its own and a link to the caller's private
        // folder. Making the link needs no access to what it points to.
        if (mkdir(swapped.c_str(), 0755) != 0 || symlink(m_private.c_str(), link.c_str()) != 0) _exit(3);
        if (write(ready[1], "r", 1) != 1) _exit(4);
        // RENAME_EXCHANGE swaps both names in one step, so neither is ever missing: whenever one
        // is the folder, the other is the link.
        for (;;)
            syscall(SYS_renameat2, AT_FDCWD, swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
    }
    // With the parent's copy of the write end closed, the read below returns 0 if the child exits
    // early, instead of blocking for ever.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(1, read(ready[0], &byte, 1)) << "the other user could not set up";
    close(ready[0]);
    int done = 0;
    for (int round = 0; round < 300; ++round) {
        // Both names are used in every round, as either of them may be the real folder at that
        // moment. Refusals are expected and simply not counted.
        done += ReplaceFile(swapped + "/target", "settings") == REPLACE_DONE;
        done += ReplaceFile(link + "/target", "settings") == REPLACE_DONE;
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_EQ("owner's", Contents(m_private + "/target"));
    // At least one save has to succeed, or the unchanged private file would prove only that every
    // attempt was refused.
    EXPECT_LT(0, done) << "the writes that reached the other user's folder went there";
}

// The temporary that a save into folder leaves when the file-size limit kills it mid-write; in a
// pid namespace of its own when asked (the second process there, since its first ignores the
// signal). Empty when none was left.
std::string LeftoverOfAKilledSave(const std::string& folder, bool ownPidNamespace) {
    const std::vector<std::string> before = Names(folder);
    const pid_t child = fork();
    if (child == 0) {
        // unshare moves only children made afterwards into the new pid namespace, hence the first
        // fork: its child becomes process 1 there. The second fork makes process 2, which the
        // signal can kill. Each parent waits, so the outer waitpid returns only when the save has
        // ended.
        if (ownPidNamespace && (unshare(CLONE_NEWPID) != 0 || fork() != 0)) {
            int status = 0;
            wait(&status);
            _exit(0);
        }
        if (ownPidNamespace && fork() != 0) {
            wait(nullptr);
            _exit(0);
        }
        // An ignored signal would be inherited and turn the kill into an ordinary write error,
        // after which the save could tidy up.
        signal(SIGXFSZ, SIG_DFL);
        // Two bytes are fewer than the text, so the write raises SIGXFSZ, and its default action
        // ends the process before the temporary can be renamed or removed.
        const rlimit tiny{2, 2};
        setrlimit(RLIMIT_FSIZE, &tiny);
        ReplaceFile(folder + "/cam.txt", "longer than the limit");
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    // Whatever name was not there before the save is the leftover.
    for (const std::string& name : Names(folder))
        if (std::find(before.begin(), before.end(), name) == before.end()) return name;
    return "";
}

// The dot-separated field of a temporary's name, counted from its end (".tmp" is 0).
std::string FieldFromEnd(const std::string& name, int field) {
    // Each pass moves end back to the dot before it. For
    // ".cam.txt.77.0123456789abcdef.1111111111111111.tmp", field 0 is "tmp", field 1 is the run of
    // ones and field 2 is "0123456789abcdef". The name must have more dots than the number of the
    // field.
    size_t end = name.size();
    for (int i = 0; i < field; ++i) end = name.rfind('.', end - 1);
    const size_t start = name.rfind('.', end - 1) + 1;
    return name.substr(start, end - start);
}

// A run killed after creating its temporary files leaves them; the next save of the same user
// removes them beside any file it replaces in that folder. A pid means something only in its own
// pid namespace and host: temporaries named for another (a container's program, another host on
// a shared folder, or an older version that named none) are removed only once a day old, whatever
// their pid, and those of live runs and of other users stay.
TEST_F(CFiles, LeftoversOfKilledRunsAreRemoved) {
    const std::string folder = Path("saves");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    const std::string killed = LeftoverOfAKilledSave(folder, false);
    ASSERT_NE("", killed) << "the killed save left nothing";
    // The third field from the end identifies the pid namespace and host. It is taken from a real
    // leftover, so the names made below match what ReplaceFile itself would write here.
    const std::string identity = FieldFromEnd(killed, 2);
    ASSERT_EQ(16u, identity.size()) << killed;
    std::vector<std::string> kept;
    if (geteuid() == 0) {
        const std::string contained = LeftoverOfAKilledSave(folder, true);
        ASSERT_NE("", contained);
        EXPECT_NE(identity, FieldFromEnd(contained, 2)) << "a pid namespace of its own has an identity of its own";
        kept.push_back(contained);
    }
    const pid_t gone = fork();
    ASSERT_LE(0, gone);
    if (gone == 0) _exit(0);
    // After the wait the child is fully gone, so its pid stands for a run that has ended.
    ASSERT_EQ(gone, waitpid(gone, nullptr, 0));
    const std::string dead = ".cam.txt." + std::to_string(gone);
    const std::string random = ".00c0ffee00c0ffee.tmp";
    const std::string elsewhere = ".0123456789abcdef";
    const std::string theirs = dead + "." + identity + random;
    const std::string killedToo = dead + "." + identity + ".1111111111111111.tmp";
    // Each of these must survive for its own reason: no identity and still fresh, the pid of this
    // live process, a wrong ending, a pid that is no number, a malformed middle, another owner, or
    // a foreign identity less than a day old.
    const std::vector<std::string> fresh = {".cam.txt.1.0.tmp",
                                            ".cam.txt." + std::to_string(getpid()) + "." + identity + random,
                                            dead + ".0.tmp.keep",
                                            ".cam.txt.x.0.tmp",
                                            dead + ".x.tmp",
                                            theirs,
                                            dead + elsewhere + random,
                                            dead + random};
    // The same kinds of foreign or missing identity, but dated two days back, which is past the
    // limit of one day, so they must go.
    const std::vector<std::string> old = {dead + elsewhere + ".1111111111111111.tmp", dead + ".0.tmp"};
    for (const std::string& name : fresh) Write(folder + "/" + name, "left");
    for (const std::string& name : old) {
        Write(folder + "/" + name, "left");
        const timespec twoDaysAgo[2] = {{time(nullptr) - 2 * 24 * 60 * 60, 0}, {time(nullptr) - 2 * 24 * 60 * 60, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, (folder + "/" + name).c_str(), twoDaysAgo, 0));
    }
    ASSERT_EQ(0, chown((folder + "/" + theirs).c_str(), 65534, 65534));
    Write(folder + "/" + killedToo, "left");
    EXPECT_EQ(REPLACE_DONE, ReplaceFile(folder + "/cam.txt", "settings"));
    // The expected list leaves out the first killed save's file, the two old ones and killedToo,
    // which has a dead pid, the local identity and the caller as owner.
    kept.insert(kept.end(), fresh.begin(), fresh.end());
    kept.push_back("cam.txt");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, Names(folder));

    // A folder made after another was removed, as often under the freed inode number, is looked at
    // afresh.
    const std::string first = Path("first");
    ASSERT_EQ(0, mkdir(first.c_str(), 0755));
    EXPECT_EQ(REPLACE_DONE, ReplaceFile(first + "/cam.txt", "settings"));
    ASSERT_EQ(0, std::system(("rm -rf " + first).c_str()));
    const std::string second = Path("second");
    ASSERT_EQ(0, mkdir(second.c_str(), 0755));
    Write(second + "/" + killedToo, "left");
    EXPECT_EQ(REPLACE_DONE, ReplaceFile(second + "/cam.txt", "settings"));
    // The leftover in the new folder is gone, so having looked at the first folder did not spare
    // this one the search.
    EXPECT_EQ(std::vector<std::string>{"cam.txt"}, Names(second));
}

// A burst's files handed over from several threads at once are all in place and whole after one
// flush, and no temporary is left beside them.
TEST_F(CFiles, ABurstFromSeveralThreadsIsInPlaceAfterItsFlush) {
    CSyncLater later;
    std::vector<std::thread> writers;
    std::vector<std::string> expected;
    for (int thread = 0; thread < 4; ++thread) {
        for (int i = 0; i < 50; ++i) expected.push_back("frame-" + std::to_string(thread) + "-" + std::to_string(i));
        // The thread number is captured by value, since the loop changes it while the writers run;
        // the CSyncLater object is shared by all of them.
        writers.emplace_back([this, thread, &later] {
            for (int i = 0; i < 50; ++i) {
                const std::string name = "frame-" + std::to_string(thread) + "-" + std::to_string(i);
                // Length and letter depend on the file and the thread, so mixed or cut content
                // would show: file 49 of thread 2 holds 549 times the letter c.
                const std::string bytes(500 + i, static_cast<char>('a' + thread));
                EXPECT_EQ(REPLACE_DONE, ReplaceFile(Path(name.c_str()), bytes.data(), bytes.size(), &later));
            }
        });
    }
    // All files must have been handed over before Flush, so the writers are joined first.
    for (std::thread& writer : writers) writer.join();
    EXPECT_TRUE(later.Flush());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Names(m_folder));
    EXPECT_EQ(std::string(500 + 49, 'c'), Contents(Path("frame-2-49")));
}

TEST_F(CFiles, ReplaceKeepsTheOldFileOnFailureAndTheLinkOnSuccess) {
    const std::string file = Path("settings.txt");
    const std::string link = Path("link");
    Write(file, "old");
    ASSERT_EQ(0, chmod(file.c_str(), 0640));
    // The target is relative and so counts from the link's own folder, not from the current
    // directory.
    ASSERT_EQ(0, symlink("settings.txt", link.c_str()));
    EXPECT_EQ(REPLACE_DONE, ReplaceFile(link, "new"));
    EXPECT_EQ("new", Contents(file));
    struct stat status {};
    // lstat looks at the link itself: the save must have replaced the file behind it and left the
    // link a link.
    ASSERT_EQ(0, lstat(link.c_str(), &status));
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    ASSERT_EQ(0, stat(file.c_str(), &status));
    EXPECT_EQ(0640u, status.st_mode & 07777);

    // A file-size limit stands in for a full disk: the write fails, the old file stays whole and
    // nothing is left beside it.
    struct rlimit original {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &original));
    // With the signal ignored, a write over the limit fails with EFBIG instead of ending the test
    // process.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = original;
    // Only the soft limit is lowered; the hard one stays, so the original value can be restored
    // afterwards.
    tiny.rlim_cur = 2;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &tiny));
    const REPLACE_RESULT result = ReplaceFile(file, "much longer than two bytes");
    // errno is saved at once, since the two restoring calls may overwrite it. They run before the
    // checks so that the limit does not hit the test's own output.
    const int error = errno;
    setrlimit(RLIMIT_FSIZE, &original);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(REPLACE_WRITE_FAILED, result);
    EXPECT_EQ(EFBIG, error);
    EXPECT_EQ("new", Contents(file));
    EXPECT_EQ((std::vector<std::string>{"link", "settings.txt"}), Names(m_folder));

    // ReplaceFile does not make missing folders; that is left to MakeFolders.
    EXPECT_EQ(REPLACE_OPEN_FAILED, ReplaceFile(Path("missing/x"), "new"));
}

TEST(WCharToString, ConvertsOrLeavesTheOutputAlone) {
    std::string out = "old";
    EXPECT_TRUE(WCharToString(L"SN-42", out));
    EXPECT_EQ("SN-42", out);
    // U+00E9 takes two bytes in UTF-8, c3 a9, and U+4E2D takes three, e4 b8 ad.
    EXPECT_TRUE(WCharToString(L"\u00e9\u4e2d", out));
    EXPECT_EQ("\xc3\xa9\xe4\xb8\xad", out);
    out = "old";
    EXPECT_FALSE(WCharToString(nullptr, out));
    // Half of a surrogate pair has no UTF-8 form. The valid letter before it checks that nothing
    // converted so far reaches the output when the call fails.
    const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    EXPECT_FALSE(WCharToString(surrogate, out));
    EXPECT_EQ("old", out);
}

}  // namespace
