// Viewer helpers that need no display: string-table switches, log lines, the error log, the
// translation and branding readers, the translation map, image helpers and the version.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <tuple>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ViewerTestSupport.h"
#include "common/IniStore.h"
#include "mainwindow/AppVersion.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/ImageData.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/Oem.h"
#include "shared/UserFolders.h"
#include "translation/TransFileReader.h"
#include "translation/TranslateMap.h"

using Names = std::vector<std::string>;

namespace {

// Puts a variable of the environment back as it was, set or not, when it goes.
class CVariableKept {
public:
    // The value is read at construction, so the object has to stand above the first qputenv or
    // qunsetenv of that name. Being set is kept apart from the value, since an unset variable and
    // one set to nothing both read back with no characters.
    explicit CVariableKept(const char* name)
        : m_Name(name), m_WasSet(qEnvironmentVariableIsSet(name)), m_Value(qgetenv(name)) {}
    ~CVariableKept() {
        if (m_WasSet)
            qputenv(m_Name, m_Value);
        else
            qunsetenv(m_Name);
    }
    // A copy would put the variable back a second time, at the end of its own life, and undo
    // whatever had been set in between.
    CVariableKept(const CVariableKept&) = delete;
    CVariableKept& operator=(const CVariableKept&) = delete;

private:
    // Just the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* m_Name;
    bool m_WasSet;
    QByteArray m_Value;
};

}  // namespace

// This executable's own string table (core_strings.txt) flips the switches.
TEST(StringTable, SwitchesFollowTheUpperCaseRuleAtEveryRead) {
    // The table text is upper-cased and must then equal the keyword in full: the text of 138,
    // "onlyOneINSTANCE", becomes "ONLYONEINSTANCE" and is on. A blank left at the end of 904 makes
    // the two differ, so it is off, just like an empty or a missing entry.
    struct Case {
        uint32_t id;
        const char* keyword;
        bool on;
    } cases[] = {
        {138, "ONLYONEINSTANCE", true},           // mixed case
        {140, "SHOWCHUNKFEATURES", false},        // empty entry
        {141, "SHOWREMOTEDEVICEEVENT", true},     // the switch text, not the shipped one
        {142, "ENUMERATEINWHOLENETWORK", false},  // missing entry
        {903, "SHOWREMOTEDEVICEEVENT", false},    // the shipped text keeps it off
        {904, "SHOWREMOTEDEVICEEVENT", false},    // a trailing blank is not cut
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainSpace::IsSwitchOn(c.id, c.keyword), c.on) << c.id;
    // The functions without arguments have to agree with the rows for 138, 140, 141 and 142 above,
    // so a change to one of those rows belongs here too.
    EXPECT_TRUE(MainSpace::IsOnlyOneInstance());
    EXPECT_FALSE(MainSpace::IsShowChunkFeatures());
    EXPECT_TRUE(MainSpace::IsShowRemoteDeviceEvent());
    EXPECT_FALSE(MainSpace::IsEnumerateInWholeNetwork());
    // A missing entry reads as an empty string, not as an error. The text of 138 comes back in its
    // mixed case, which shows that upper-casing belongs to the switch comparison and not to the
    // load.
    EXPECT_EQ(MainSpace::LoadResourceString(142), "");
    EXPECT_EQ(MainSpace::LoadResourceString(138), "onlyOneINSTANCE");
}

TEST(StringTable, ProducerListCutsTrailingBlanksAndSemicolons) {
    // Row 901 is the length limit worked out: "A.cti;" takes 6 characters and 121 of the x's
    // follow, which makes 127, the most that 128 characters hold beside the closing zero. Row 902
    // shows that separators alone give an empty list and not a list of empty names.
    struct Case {
        uint32_t id;
        Names names;
    } cases[] = {
        {137, {"ZvGVTL.cti", "ZvUSBTL.cti", "ZvU3VTL.cti"}},  // several trailing blanks and ";"
        {900, {"ZvU3VTL.cti"}},                             // no ";"
        {901, {"A.cti", std::string(121, 'x')}},            // read into 128 characters
        {902, {}},                                          // separators only
        {142, {}},                                          // missing
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainSpace::GetProducerFileNames(c.id), c.names) << c.id;
}

TEST(LogLines, FormatAndErrorText) {
    // Longer than the log line's limit, so the third row tells the two texts apart: the log line
    // is cut to its first 1023 characters, while the error text keeps all 2000 and still gets its
    // file, line and function at the end.
    const std::string longMessage(2000, 'm');
    struct Case {
        std::string file;
        int line;
        std::string method;
        std::string message;
        std::string logLine;
        std::string errorText;
    } cases[] = {
        {"GcManager.cpp", 42, "CGcManager::OpenDevice", "No device", "GcManager.cpp(42):'CGcManager::OpenDevice':No device",
         "No device at file GcManager.cpp, line 42, function CGcManager::OpenDevice()"},
        {"", -1, "", "", "(-1):'':", " at file , line -1, function ()"},
        {"a.cpp", 7, "F", longMessage, ("a.cpp(7):'F':" + longMessage).substr(0, 1023),
         longMessage + " at file a.cpp, line 7, function F()"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatLogLine(c.file, c.line, c.method, c.message), c.logLine);
        // A new capture for each row, so that the single line counted below can come from this
        // call alone.
        CMessageCapture capture;
        MakeErrorText(c.file, c.line, c.method, c.message);
        ASSERT_EQ(capture.Lines().size(), 1);
        EXPECT_EQ(capture.Lines()[0].toStdString(), c.errorText);
    }
    // The prefix "f(1):'m':" is 9 characters long, so 1014 characters of the message are left in
    // the line: the limit covers the whole line, not the message by itself.
    EXPECT_EQ(FormatLogLine("f", 1, "m", longMessage).size(), 1023u);
}

TEST(LogLines, WarningLineNamesSourceLineAndMethod) {
    CMessageCapture capture;
    // This must stay directly above the two warnings, and those two next to each other: the
    // expected numbers are this line plus one and plus two, so a line put in between makes the
    // test fail.
    const int line = __LINE__ + 1;
    ZV_WARNING << QString("quoted text");
    ZV_WARNING << "plain text";
    // GoogleTest builds the class name from the suite and test names and puts the body in
    // TestBody, so renaming this test changes the expected text. The %1 is filled with the source
    // line below.
    const QString head = QString("tests/CoreTests(%1)LogLines_WarningLineNamesSourceLineAndMethod_Test::TestBody warning: ");
    ASSERT_EQ(capture.Lines().size(), 2);
    // Qt's debug stream puts quotes around a QString but not around a plain C string, hence the
    // quotes in the first line and none in the second.
    EXPECT_EQ(capture.Lines()[0], head.arg(line) + "\"quoted text\"");
    EXPECT_EQ(capture.Lines()[1], head.arg(line + 1) + "plain text");
}

// A store user killed while its private copy lives strands the copy; the next start clears it,
// and its own copy goes with its store.
TEST(SettingsStore, ACopyAKilledUserLeftGoesAtTheNextStart) {
    // Declared ahead of the kept variable, so it is destroyed after it: TMPDIR is back to its old
    // value before the folder it pointed to is removed.
    QTemporaryDir dir;
    const CVariableKept keptTemporary("TMPDIR");
    // Set before the fork, so that the child inherits it and both stores make their copies in this
    // otherwise empty folder, where they can be counted.
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    const QString file = dir.path() + "/ZorvinView.ini";
    WriteFile(file, "[General]\nLanguage=0\n");
    // The pipe tells the parent when the child's store exists. Without it the kill could land
    // before the copy was made, and there would be nothing stranded to clear.
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t user = fork();
    if (user == 0) {
        CIniStore store(file);
        (void)!write(ready[1], "x", 1);
        // Keeps the store in scope, and its copy on disk, until the signal comes. Should pause
        // return, _exit ends the child without running destructors or the rest of the test
        // program.
        pause();
        _exit(0);
    }
    char got = 0;
    ASSERT_EQ(1, read(ready[0], &got, 1));
    close(ready[0]);
    close(ready[1]);
    // SIGKILL cannot be caught, so the child's store is never destroyed and its copy stays behind.
    // The wait then makes sure the process is fully gone before the next store starts.
    ASSERT_EQ(0, kill(user, SIGKILL));
    ASSERT_EQ(user, waitpid(user, nullptr, 0));
    // Hidden folders are counted as well, so a copy under a name starting with a dot would not be
    // missed. The settings file in the same place is no folder and does not count.
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden;
    ASSERT_EQ(QDir(dir.path()).entryList(folders).size(), 1) << "the killed user's copy";
    {
        // One folder is expected again, but a different one: the stranded copy has gone and this
        // store's own has come. Had the old one stayed, the count would be 2.
        CIniStore store(file);
        EXPECT_EQ(store.Settings().value("Language").toInt(), 0);
        EXPECT_EQ(QDir(dir.path()).entryList(folders).size(), 1) << "this store's own copy only";
    }
    // The block above has ended, so the store has been destroyed and its own copy must have gone
    // too.
    EXPECT_EQ(QDir(dir.path()).entryList(folders), QStringList());
}

namespace {

// Run as swapper (a child of its own): every copy folder in temporary is renamed away and a link
// to target put in its place. The number of folders swapped, or -1.
int SwapCopyFoldersForLinks(const QString& temporary, const QString& target, uid_t swapper) {
    // Giving up root cannot be taken back, so it is done in a child and the test process keeps its
    // rights for the next row.
    const pid_t child = fork();
    if (child == 0) {
        // The group has to change first: once the user ID is no longer root's, setgid to another
        // group would be refused.
        if (swapper != geteuid() && (setgid(swapper) != 0 || setuid(swapper) != 0))
            _exit(100);
        // The count travels back as the exit status, so it has to stay below 100; 100 and 101
        // stand for a failed change of user and a failed swap.
        int swapped = 0;
        // The list is complete before the loop starts. That matters because a folder renamed to
        // "....away" still matches the pattern and would be swapped again if the folder were read
        // as the loop went on.
        for (const QString& name : QDir(temporary).entryList({"ZorvinView-settings-*"}, QDir::Dirs)) {
            const QByteArray copy = QFile::encodeName(temporary + "/" + name);
            if (rename(copy.constData(), (copy + ".away").constData()) != 0 ||
                symlink(QFile::encodeName(target).constData(), copy.constData()) != 0)
                _exit(101);
            ++swapped;
        }
        _exit(swapped);
    }
    int status = 0;
    // A failed fork, a child ended by a signal and the two failure statuses all become -1, which
    // no row expects, so a swap that did not work cannot pass for "nothing to swap".
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) >= 100)
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

// While root's store lives, its copy folder is renamed away and a link to a folder of root's put
// in its place: the store's close removes nothing through the link. Where another user owns the
// temporary folder, root's store makes no copy there at all.
TEST(SettingsStore, ACopyFolderSwappedForALinkLeavesTheLinksTargetAlone) {
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's temporary folder needs root to be made";
    // The count of swapped folders shows where the copy was made: 0 in the first row, because
    // root's store put nothing into the other user's folder, and 1 in the second, where its copy
    // was there to be replaced.
    const struct {
        const char* what;
        uid_t temporaryOwner;
        uid_t swapper;
        int swapped;
    } rows[] = {
        {"privileged, the temporary folder of another user, who swaps", 65534, 65534, 0},
        {"the store's own temporary folder, swapped by root", 0, 0, 1},
    };
    const CVariableKept keptTemporary("TMPDIR");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        // QTemporaryDir makes its folder with mode 0700, which would keep the other user from
        // reaching the temporary folder inside it; 0755 lets the swapper through.
        ASSERT_EQ(0, chmod(QFile::encodeName(dir.path()).constData(), 0755));
        const QString target = dir.path() + "/roots";
        const QString temporary = dir.path() + "/tmp";
        ASSERT_TRUE(QDir().mkdir(target));
        ASSERT_TRUE(QDir().mkdir(temporary));
        ASSERT_EQ(0, chown(QFile::encodeName(temporary).constData(), row.temporaryOwner, row.temporaryOwner));
        const QStringList files = {"a", "b", "c"};
        for (const QString& name : files)
            WriteFile(target + "/" + name, name.toUtf8());
        // Must come before the store is made, since the store picks the place of its copy from
        // TMPDIR.
        qputenv("TMPDIR", QFile::encodeName(temporary));
        const QString file = dir.path() + "/ZorvinView.ini";
        {
            CIniStore store(file);
            store.Settings().setValue("Language", 1);
            // Saved before the swap, so the check of the settings file at the end does not depend
            // on the copy folder that is about to be replaced.
            ASSERT_TRUE(store.Save());
            // The swap happens while the store is still open. The end of this block then closes
            // the store, and that clean-up is what meets the link.
            EXPECT_EQ(SwapCopyFoldersForLinks(temporary, target, row.swapper), row.swapped);
        }
        // The list comes back sorted by name, so it can be compared directly with a, b, c. The
        // contents are checked as well, because a file emptied in place would still be listed.
        EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), files);
        for (const QString& name : files)
            EXPECT_EQ(ReadFile(target + "/" + name), name.toUtf8()) << name.toStdString();
        EXPECT_EQ(ReadFile(file), QByteArray("[General]\nLanguage=1\n"));
    }
}

// Root's store makes its copy in $TMPDIR only where no other user could swap it, else in /tmp.
TEST(SettingsStore, ARootStoreTakesOnlyATemporaryFolderNoOtherUserMayChange) {
    if (geteuid() != 0)
        GTEST_SKIP() << "folders of another user need root to be made";
    // Two folders decide each row. Whoever may write in the outer one can rename the temporary
    // folder itself, so a good inner folder is not enough. The sticky bit limits renaming to the
    // owner of the entry, the owner of the folder and root, so mode 01777 is taken when the folder
    // is root's and refused when another user owns it.
    const struct {
        const char* what;
        mode_t outerMode;
        uid_t outerOwner;
        mode_t mode;
        uid_t owner;
        bool taken;
    } rows[] = {
        {"root's own", 0755, 0, 0700, 0, true},
        {"sticky, everybody may write, root's", 0755, 0, 01777, 0, true},
        {"of another user", 0755, 0, 0755, 65534, false},
        {"everybody may write, not sticky", 0755, 0, 0777, 0, false},
        {"sticky, everybody may write, another user's", 0755, 0, 01777, 65534, false},
        {"root's, in a folder of another user", 0755, 65534, 0700, 0, false},
        {"root's, in a folder everybody may write", 0777, 0, 0700, 0, false},
    };
    const CVariableKept keptTemporary("TMPDIR");
    for (const auto& row : rows) {
        QTemporaryDir dir;
        const QString outer = dir.path() + "/outer";
        const QString temporary = outer + "/tmp";
        ASSERT_TRUE(QDir().mkpath(temporary));
        for (const auto& [path, owner, mode] : {std::make_tuple(outer, row.outerOwner, row.outerMode),
                                               std::make_tuple(temporary, row.owner, row.mode)}) {
            ASSERT_EQ(0, chown(QFile::encodeName(path).constData(), owner, owner));
            // The mode is set explicitly because the one given at creation is reduced by the
            // umask, which would take away the write rights some rows depend on.
            ASSERT_EQ(0, chmod(QFile::encodeName(path).constData(), mode));
        }
        qputenv("TMPDIR", QFile::encodeName(temporary));
        CIniStore store(dir.path() + "/ZorvinView.ini");
        store.Settings().setValue("Language", 1);
        // Saving has to work in every row: a refused TMPDIR changes where the copy lives, not
        // whether the settings can be written.
        EXPECT_TRUE(store.Save()) << row.what;
        // Counted while the store is still alive, since its copy goes when the store does. The
        // store is also declared after the folder, so it is destroyed first.
        EXPECT_EQ(QDir(temporary).entryList({"ZorvinView-settings-*"}, QDir::Dirs).size(), row.taken ? 1 : 0)
            << row.what;
    }
}

TEST(ErrorLog, FileKeepsOnlyTheLatestLine) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/ErrorLog.log").toStdString();
    WriteErrorLog(path, "Base.h", 10, "CBase::_DoWork", "first");
    LogInvalidVirtualCall(path, "Base.h", 20, "CBase::_DoOther");
    // The whole file is compared, so the line of the first call must have been replaced and not
    // added to. The line of LogInvalidVirtualCall has the same layout, with its own fixed message.
    EXPECT_EQ(ReadFile(QString::fromStdString(path)).toStdString(),
              "Base.h(20) CBase::_DoOther: invalid virtual function called\n");
    // A folder that does not exist loses only the file line.
    const std::string missing = (dir.path() + "/no/such/folder/ErrorLog.log").toStdString();
    // The log writer makes no folders by itself and has to return normally here, with a message of
    // 5000 characters as well.
    WriteErrorLog(missing, "Base.h", 30, "CBase::_DoWork", std::string(5000, 'x'));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(missing)));
}

// A link of another user's in a sticky folder everybody may write, to a file only this user may
// write, and a pipe of theirs with a reader: the log line goes through neither.
TEST(ErrorLog, NeverWrittenThroughWhatAnotherUserPlanted) {
    if (geteuid() != 0)
        GTEST_SKIP() << "files of another user need root to be made";
    QTemporaryDir dir;
    const std::string shared = (dir.path() + "/shared").toStdString();
    const std::string mine = (dir.path() + "/private/secret").toStdString();
    ASSERT_EQ(0, mkdir(shared.c_str(), 0777));
    // The mode passed to mkdir is reduced by the umask, so the write rights for everybody and the
    // sticky bit are set here exactly.
    ASSERT_EQ(0, chmod(shared.c_str(), 01777));
    ASSERT_EQ(0, mkdir((dir.path() + "/private").toStdString().c_str(), 0700));
    WriteFile(QString::fromStdString(mine), "mine");
    const std::string link = shared + "/link.log";
    const std::string fifo = shared + "/fifo.log";
    ASSERT_EQ(0, symlink(mine.c_str(), link.c_str()));
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
    for (const std::string& planted : {link, fifo})
        ASSERT_EQ(0, lchown(planted.c_str(), 65534, 65534));
    // The pipe needs a reader, or opening it for writing without blocking would fail anyway and
    // the test would prove nothing. O_NONBLOCK lets this open return with no writer present and
    // keeps the read below from hanging.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_LE(0, reader);
    for (const std::string& path : {link, fifo})
        WriteErrorLog(path, "Base.h", 10, "CBase::_DoWork", "line");
    EXPECT_EQ(ReadFile(QString::fromStdString(mine)), QByteArray("mine"));
    char got[8];
    // An empty pipe gives 0 when no one has it open for writing and -1 when someone does but
    // nothing has arrived; a number above 0 means the log line went in.
    EXPECT_GE(0, read(reader, got, sizeof got)) << "nothing went into the pipe";
    close(reader);
}

TEST(ErrorLog, PathComesFromTheEnvironmentOrTheStateFolder) {
    QTemporaryDir dir;
    const QString state = dir.path() + "/state";
    // The path is made once per process, so each case runs in a child of its own.
    EXPECT_EXIT(
        {
            setenv("ZV_VIEWER_ERROR_LOG", "/somewhere/log.txt", 1);
            std::exit(InitErrorLogPath() == "/somewhere/log.txt" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // EXPECT_EXIT runs its block in a child process, so the changed environment ends with it and
    // the result comes back as the exit code. This case also asks for the folder, which the call
    // has to make and not just name.
    EXPECT_EXIT(
        {
            unsetenv("ZV_VIEWER_ERROR_LOG");
            setenv("XDG_STATE_HOME", state.toUtf8().constData(), 1);
            const bool right = InitErrorLogPath() == (state + "/ZorvinView/ErrorLog.log").toStdString();
            std::exit(right && QDir(state + "/ZorvinView").exists() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // With neither variable set, the path falls back to .local/state below HOME. Eight threads
    // make the first call together and compare addresses, not texts, so all must get a reference
    // to the one string made for the process.
    EXPECT_EXIT(
        {
            unsetenv("ZV_VIEWER_ERROR_LOG");
            unsetenv("XDG_STATE_HOME");
            setenv("HOME", dir.path().toUtf8().constData(), 1);
            std::vector<std::thread> callers;
            std::vector<const std::string*> seen(8);
            for (size_t i = 0; i < seen.size(); ++i)
                callers.emplace_back([&seen, i] { seen[i] = &InitErrorLogPath(); });
            for (std::thread& t : callers)
                t.join();
            bool same = true;
            for (const std::string* p : seen)
                same = same && p == seen[0];
            const std::string expected = (dir.path() + "/.local/state/ZorvinView/ErrorLog.log").toStdString();
            std::exit(same && *seen[0] == expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

namespace {

// The entries can be filled even when ok is false: they hold what was read before the error.
struct ReadResult {
    bool ok = false;
    std::string error;
    std::vector<TRANS_ENTRY> entries;
};

// The entries are fetched whatever ReadFile returned, so that the table below can also check what
// a broken file leaves behind.
ReadResult ReadXml(const QString& path) {
    ReadResult result;
    CTransFileReader reader;
    result.ok = reader.ReadFile(path.toStdString(), result.error);
    reader.GetEntries(result.entries);
    return result;
}

// Reduces the entries to pairs, which can be compared as a whole and which GoogleTest can print
// when they differ.
std::vector<std::pair<std::string, std::string>> Pairs(const std::vector<TRANS_ENTRY>& entries) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const TRANS_ENTRY& e : entries)
        pairs.emplace_back(e.feature_name, e.simplified_Chinese);
    return pairs;
}

// Both texts go in as they are, without escaping, so a caller can place markup or entities there;
// each text ends at its first zero byte.
QByteArray Entry(const char* name, const char* text) {
    return QByteArray("<entry><feature_name>") + name + "</feature_name><simplified_Chinese>" + text +
           "</simplified_Chinese></entry>";
}

}  // namespace

// A failure after root has opened gives the fixed message and keeps the pairs completed so far;
// one before root gives no pairs. A file with no root element at all is still a success, with no
// pairs, while a root deeper in the document is found.
TEST(TransFileReader, TableOfFiles) {
    using P = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        QByteArray xml;
        bool ok;
        // Left empty in a failing row where the wording is not fixed; the loop then asks just for
        // some message.
        std::string error;
        P pairs;
    } cases[] = {
        {"two entries with attributes and a declaration",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root lang=\"zh\">"
         "<entry id=\"1\"><feature_name a=\"b\">Gain</feature_name><simplified_Chinese x=\"y\">\xE5\xA2\x9E\xE7\x9B\x8A"
         "</simplified_Chinese></entry>" +
             Entry("Width", "W") + "</root>",
         true, "", P{{"Gain", "\xE5\xA2\x9E\xE7\x9B\x8A"}, {"Width", "W"}}},
        {"texts in either order, other elements passed over",
         "<root><other><x/></other><entry><note/><simplified_Chinese>B</simplified_Chinese>"
         "<feature_name>A</feature_name><more>ignored</more></entry></root>",
         true, "", P{{"A", "B"}}},
        {"duplicates are all read", "<root>" + Entry("A", "1") + Entry("A", "2") + "</root>", true, "",
         P{{"A", "1"}, {"A", "2"}}},
        {"an empty value yields no pair and reading goes on",
         "<root>" + Entry("A", "") + "<entry><feature_name>B</feature_name></entry>" + Entry("C", "3") + "</root>",
         true, "", P{{"C", "3"}}},
        {"a root with another name", "<translations>" + Entry("A", "1") + "</translations>", true, "", P{}},
        {"root inside another element", "<outer><root>" + Entry("A", "1") + "</root></outer>", true, "", P{{"A", "1"}}},
        {"a child element inside feature_name",
         "<root><entry><feature_name>A<b>x</b></feature_name><simplified_Chinese>1</simplified_Chinese></entry></root>",
         false, "Invalid translation file", P{}},
        {"malformed inside root", "<root>" + Entry("A", "1") + "<entry><feature_name>B</feature_name>", false,
         "Invalid translation file", P{{"A", "1"}}},
        {"an unclosed root", "<root>" + Entry("A", "1"), false, "Invalid translation file", P{{"A", "1"}}},
        {"malformed before root", "<<root/>", false, "", P{}},
        {"not XML at all", "\x01\x02garbage", false, "", P{}},
        {"empty file", "", false, "", P{}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.path() + "/t.xml";
        WriteFile(path, c.xml);
        const ReadResult r = ReadXml(path);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        if (!c.ok) {
            EXPECT_FALSE(r.error.empty()) << c.what;
            if (!c.error.empty()) {
                EXPECT_EQ(r.error, c.error) << c.what;
            }
        }
        EXPECT_EQ(Pairs(r.entries), c.pairs) << c.what;
    }
    const ReadResult missing = ReadXml(dir.path() + "/none.xml");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "Cannot open file " + (dir.path() + "/none.xml").toStdString());
}

TEST(TransFileReader, HostileFilesEndQuickly) {
    // Each entity from b to k refers four times to the one before it. Ten such steps turn &k; into
    // 4 to the power of 10, that is 1,048,576, copies of ten letters, over 10 million characters
    // from a file of a few hundred bytes.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'k'; ++c)
        laughs += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&") + char(c - 1) + ";" +
                  QByteArray("&") + char(c - 1) + ";&" + char(c - 1) + ";&" + char(c - 1) + ";\">";
    laughs += "]><root><entry><feature_name>&k;</feature_name><simplified_Chinese>1</simplified_Chinese></entry></root>";
    // 200,000 nested elements would use up the stack of a reader that calls itself for every
    // level. The entry after them shows that reading finds its way back to the level of root.
    const QByteArray deep = "<root>" + QByteArray("<a>").repeated(200000) + QByteArray("</a>").repeated(200000) +
                            Entry("A", "1") + "</root>";
    const QByteArray huge = "<root>" + Entry("A", QByteArray(20 * 1024 * 1024, 'z').constData()) + "</root>";
    QTemporaryDir dir;
    for (const QByteArray& xml : {laughs, deep, huge}) {
        WriteFile(dir.path() + "/h.xml", xml);
        const auto start = std::chrono::steady_clock::now();
        // The result is dropped on purpose: a file may be read or refused, as long as it ends in
        // time.
        ReadXml(dir.path() + "/h.xml");
        // A generous bound: only a hang or an exponential blow-up would reach it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
    // The deep file is written again because the loop left the huge one there. Here the result
    // counts: passing over the nested elements must not lose the entry that follows.
    WriteFile(dir.path() + "/h.xml", deep);
    EXPECT_EQ(Pairs(ReadXml(dir.path() + "/h.xml").entries), (std::vector<std::pair<std::string, std::string>>{{"A", "1"}}));
}

TEST(Oem, FilesOverrideTheBuiltInValuesInTurn) {
    // There is one COem for the process, so the built-in values checked next are there only as
    // long as nothing has loaded a file before this test.
    COem& oem = COem::GetInstance();
    EXPECT_EQ(oem.GetTitleEnglish(), "ZorvinView");
    EXPECT_EQ(oem.GetTitleSimplifiedChinese(), "ZorvinView");
    EXPECT_EQ(oem.GetIniFileName(), "ZorvinView.ini");
    EXPECT_EQ(oem.GetLogoFileName(), "logo.png");
    // The rows build on each other and their order matters: custom.ini comes from the first row
    // and stays in the expected values until my.view.ini replaces it in the last.
    struct Case {
        const char* what;
        QByteArray xml;
        QStringList values;  // English title, Chinese title, settings file, logo after loading
        bool warns;
        // Defaults to false, so just the rows with a refused name give it. Those rows cover "..",
        // which holds no separator, and a backslash, which counts as one here although Linux
        // allows it in a file name.
        bool refusesName = false;
    } cases[] = {
        {"custom.ini only", "<root>" + Entry("IniFileName", "custom.ini") + "</root>",
         {"ZorvinView", "ZorvinView", "custom.ini", "logo.png"}, false},
        {"an empty value is ignored", "<root>" + Entry("LogoFileName", "") + "</root>",
         {"ZorvinView", "ZorvinView", "custom.ini", "logo.png"}, false},
        {"a root of another name", "<branding>" + Entry("TitleEnglish", "X") + "</branding>",
         {"ZorvinView", "ZorvinView", "custom.ini", "logo.png"}, false},
        {"the later entry wins, unknown names ignored",
         "<root>" + Entry("TitleEnglish", "First") + Entry("Colour", "red") + Entry("TitleEnglish", "Second") +
             Entry("TitleSimplifiedChinese", "\xE4\xBD\x90\xE6\x96\x87") + Entry("LogoFileName", "brand.png") + "</root>",
         {"Second", QString::fromUtf8("\xE4\xBD\x90\xE6\x96\x87"), "custom.ini", "brand.png"}, false},
        {"a broken file changes nothing, even its early entries",
         "<root>" + Entry("TitleEnglish", "Broken") + "<entry><feature_name>IniFileName</feature_name>", 
         {"Second", QString::fromUtf8("\xE4\xBD\x90\xE6\x96\x87"), "custom.ini", "brand.png"}, true},
        // The settings file stays in the settings folder: a name with a path in it is refused.
        {"a name leading out", "<root>" + Entry("IniFileName", "../../../x.ini") + "</root>",
         {"Second", QString::fromUtf8("\xE4\xBD\x90\xE6\x96\x87"), "custom.ini", "brand.png"}, false, true},
        {"an absolute path", "<root>" + Entry("IniFileName", "/etc/x.ini") + "</root>",
         {"Second", QString::fromUtf8("\xE4\xBD\x90\xE6\x96\x87"), "custom.ini", "brand.png"}, false, true},
        {"a sub-folder", "<root>" + Entry("IniFileName", "sub\\x.ini") + "</root>",
         {"Second", QString::fromUtf8("\xE4\xBD\x90\xE6\x96\x87"), "custom.ini", "brand.png"}, false, true},
        {"the parent folder", "<root>" + Entry("IniFileName", "..") + "</root>",
         {"Second", QString::fromUtf8("\xE4\xBD\x90\xE6\x96\x87"), "custom.ini", "brand.png"}, false, true},
        {"dots inside a plain name", "<root>" + Entry("IniFileName", "my.view.ini") + "</root>",
         {"Second", QString::fromUtf8("\xE4\xBD\x90\xE6\x96\x87"), "my.view.ini", "brand.png"}, false},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        WriteFile(dir.path() + "/oem.xml", c.xml);
        CMessageCapture capture;
        oem.LoadOemFile((dir.path() + "/oem.xml").toStdString());
        EXPECT_EQ(QStringList({oem.GetTitleEnglish(), oem.GetTitleSimplifiedChinese(), oem.GetIniFileName(),
                               oem.GetLogoFileName()}),
                  c.values)
            << c.what;
        // A broken file has to warn and leave the values alone, although the reader hands back the
        // entries before the error. The values may therefore be applied only after the whole file
        // has been read successfully.
        EXPECT_EQ(capture.Contains("Invalid translation file"), c.warns) << c.what;
        EXPECT_EQ(capture.Contains("IniFileName is not a plain file name"), c.refusesName) << c.what;
    }
    CMessageCapture capture;
    oem.LoadOemFile((dir.path() + "/missing.xml").toStdString());
    EXPECT_TRUE(capture.Contains("Cannot open file " + dir.path() + "/missing.xml"));
    // A missing file warns too and keeps what the earlier files had set; it does not go back to
    // the built-in title.
    EXPECT_EQ(oem.GetTitleEnglish(), "Second");
}

TEST(TranslateMap, FirstEntryStaysAndLookupsAreExact) {
    CTranslateMap& map = CTranslateMap::GetInstance();
    CMessageCapture capture;
    // Gain comes twice: the first text, G1, stays, and the second causes the one warning counted
    // below.
    map.CreateHashMap({{"Gain", "G1"}, {"Width", "W"}, {"Gain", "G2"}});
    EXPECT_EQ(capture.Lines().size(), 1);
    EXPECT_TRUE(capture.Contains(" warning: Failed to insert the word Gainto XML translate map"));
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {{"Gain", "G1"}, {"Width", "W"}, {"gain", ""}, {"Height", ""}};
    // Lookups respect case, so "gain" does not find "Gain". A miss gives an empty string, and the
    // word is named in a warning.
    for (const Case& c : cases)
        EXPECT_EQ(map.TransToSimplifiedChinese(c.name), c.text) << c.name;
    EXPECT_TRUE(capture.Contains(" warning: Failed to translate the word:gain"));
    std::string error;
    // Language 0 reads the same map as TransToSimplifiedChinese and leaves the error empty.
    // Language 1 gives an empty text together with an error, which sets it apart from a word that
    // is simply missing.
    EXPECT_EQ(map.Translate("Gain", 0, error), "G1");
    EXPECT_EQ(error, "");
    EXPECT_EQ(map.Translate("Gain", 1, error), "");
    EXPECT_EQ(error, "Unsupported language");
    // Filling the map replaces what was there, so an empty list clears it and "Width" is no longer
    // found. It also leaves the shared map empty for other tests.
    map.CreateHashMap({});
    EXPECT_EQ(map.TransToSimplifiedChinese("Width"), "");
}

// The categories a camera's local device shows in its tree are translated with the rest.
TEST(TranslateMap, ShippedFileNamesTheDeviceModulesCategories) {
    CTransFileReader reader;
    std::string error;
    ASSERT_TRUE(reader.ReadFile(ZV_TRANSLATION_XML, error)) << error;
    std::vector<TRANS_ENTRY> entries;
    reader.GetEntries(entries);
    CTranslateMap& map = CTranslateMap::GetInstance();
    map.CreateHashMap(entries);
    const std::pair<const char*, const char*> cases[] = {
        {"Root", "根"}, {"DeviceInformation", "设备信息"}, {"DeviceControl", "设备控制"}, {"StreamEnumeration", "数据流枚举"}};
    for (const auto& c : cases)
        EXPECT_EQ(map.TransToSimplifiedChinese(c.first), c.second) << c.first;
    // The map is shared by the whole process, so the shipped entries are taken out again before
    // another test uses it.
    map.CreateHashMap({});
}

TEST(ImageHelpers, ChannelsGrayImagesAndFormats) {
    // All six colour values differ, so each result shows both which pixel and which byte of it was
    // taken.
    QImage rgb32(2, 1, QImage::Format_RGB32);
    rgb32.setPixel(0, 0, qRgb(10, 20, 30));
    rgb32.setPixel(1, 0, qRgb(40, 50, 60));
    QImage rgb888(2, 1, QImage::Format_RGB888);
    rgb888.setPixel(0, 0, qRgb(10, 20, 30));
    rgb888.setPixel(1, 0, qRgb(40, 50, 60));
    // Byte offsets in memory: RGB32 is B, G, R, A on little-endian; RGB888 is R, G, B.
    struct Case {
        const char* what;
        QImage source;
        // A byte offset within the pixel, not a colour: byte 2 of RGB32 is red and gives 10 and
        // 40, while byte 0 gives blue, 30 and 60. In RGB888 byte 0 is red.
        int channel;
        bool valid;
        int first;
        int second;
        bool warns;
    } cases[] = {
        {"RGB32 byte 0", rgb32, 0, true, 30, 60, false},
        {"RGB32 byte 2", rgb32, 2, true, 10, 40, false},
        {"RGB888 byte 1", rgb888, 1, true, 20, 50, false},
        {"channel 5 warns and takes byte 0", rgb888, 5, true, 10, 40, true},
        {"8-bit indexed source", MainSpace::CreateGrayImage(QSize(2, 1)), 0, false, 0, 0, false},
        {"empty source", QImage(), 0, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        CMessageCapture capture;
        const QImage gray = MainSpace::ExtractChannelImage(c.source, c.channel);
        EXPECT_EQ(!gray.isNull(), c.valid) << c.what;
        EXPECT_EQ(capture.Contains("Unknown color channel and red channel will be used as default"), c.warns) << c.what;
        // Without a picture there are no pixels to look at; reading an index from a null image
        // would be invalid.
        if (!c.valid || gray.isNull())
            continue;
        EXPECT_EQ(gray.format(), QImage::Format_Indexed8) << c.what;
        // The index is the stored byte itself, so the channel value can be compared without going
        // through the colour table.
        EXPECT_EQ(gray.pixelIndex(0, 0), c.first) << c.what;
        EXPECT_EQ(gray.pixelIndex(1, 0), c.second) << c.what;
    }
    // A width of zero or a negative height gives a null image, which callers have to be ready for.
    EXPECT_TRUE(MainSpace::CreateGrayImage(QSize(0, 10)).isNull());
    EXPECT_TRUE(MainSpace::CreateGrayImage(QSize(10, -1)).isNull());
    const QImage gray = MainSpace::CreateGrayImage(QSize(3, 2));
    ASSERT_EQ(gray.colorCount(), 256);
    // Index i must show as gray level i, fully opaque; the channel images rely on this, as they
    // store the value as the index.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(gray.color(i), qRgba(i, i, i, 255));
    // The passing rows end in 1 and 7, the two ends of the range, with different upper digits;
    // those ending in 0, 8 and 14 fail.
    const std::pair<uint32_t, bool> formats[] = {
        {0x01080001u, true}, {0x01100007u, true}, {0x01080008u, false}, {0x02180014u, false}, {0x00010000u, false}};
    for (const auto& f : formats)
        EXPECT_EQ(MainSpace::IsInRange1To7(f.first), f.second) << std::hex << f.first;
    // Two decimals make "3.14", four characters, which are filled on the left with zeros to a
    // width of 8. A width of 0 below adds nothing, and the 'g' format writes no zeros at the end.
    EXPECT_EQ(MainSpace::FormatDouble(3.14159, 8, 'f', 2, '0'), "00003.14");
    EXPECT_EQ(MainSpace::FormatDouble(-1.5, 0, 'g', 6, ' '), "-1.5");
    EXPECT_EQ(MainSpace::GetChannelIndex(2), 2);
}

TEST(ImageHelpers, ImageDataCopyIsDeep) {
    CImageData data;
    EXPECT_TRUE(data.GetImage().isNull());
    EXPECT_EQ(data.GetPixelFormat(), 0);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    data.SetImage(image);
    data.SetPixelFormat(0x01080001);
    // Taken before the pixel is changed below, so this copy must still be white afterwards.
    const CImageData copy = data.Copy();
    CImageData shallow;
    shallow = data;
    // Assigning an object to itself must keep its contents; the last check finds the pixel format
    // still there.
    data = data;
    // GetImage gives access to the picture inside the object, so this paints in data itself and
    // not in a temporary.
    data.GetImage().setPixel(0, 0, qRgb(1, 2, 3));
    EXPECT_EQ(copy.GetImage().pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(copy.GetPixelFormat(), 0x01080001);
    EXPECT_EQ(shallow.GetPixelFormat(), 0x01080001);
    EXPECT_EQ(data.GetPixelFormat(), 0x01080001);
}

TEST(Version, FourNumbersFromTheModuleResources) {
    // Exactly four numbers from 0 to 65535 are accepted: 65535 passes, 65536 and -1 do not, nor do
    // three or five parts. An empty text has a message of its own, and a success leaves the error
    // empty.
    struct Case {
        std::string text;
        bool ok;
        std::string error;
    } cases[] = {
        {"1.0.0.0", true, ""},
        {"65535.0.1507.9", true, ""},
        {"", false, "Failed to get the content of version structure"},
        {"1.2.3", false, "Failed to query version information"},
        {"1.2.3.65536", false, "Failed to query version information"},
        {"1.2.3.-1", false, "Failed to query version information"},
        {"a.b.c.d", false, "Failed to query version information"},
        {"1.2.3.4.5", false, "Failed to query version information"},
    };
    for (const Case& c : cases) {
        // Both are new for each row, so an error left by an earlier row cannot be taken for this
        // one's.
        APP_FILE_VERSION version;
        std::string error;
        EXPECT_EQ(ParseFileVersion(c.text, version, error), c.ok) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    APP_FILE_VERSION version;
    std::string error;
    ASSERT_TRUE(ParseFileVersion("65535.0.1507.9", version, error));
    // The largest value a part may have must come through whole, which a signed 16-bit field could
    // not manage.
    EXPECT_EQ(version.major, 65535);
    EXPECT_EQ(version.build, 1507);
    EXPECT_EQ(version.revision, 9);
    EXPECT_EQ(GetAppFileVersion(), ZV_PROJECT_VERSION);
}

// The program's own settings paths while they can be written, otherwise the user's folders; saved
// files always start in the user's folders. Root may
// write anywhere, so the unwritable case is a path below a plain file, which no one can make.
TEST(UserFolders, ProgramPathsWhileWritableElseTheUsersOwn) {
    QTemporaryDir dir;
    const CVariableKept keptHome("HOME"), keptConfig("XDG_CONFIG_HOME"), keptState("XDG_STATE_HOME");
    qputenv("HOME", dir.path().toUtf8());
    // Both are unset first, because a value from the surrounding environment would take the place
    // of the folders below HOME that the next two checks expect.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(MainSpace::GetUserConfigFolder(), dir.path() + "/.config/ZorvinView");
    EXPECT_EQ(MainSpace::GetUserStateFolder(), dir.path() + "/.local/state/ZorvinView");
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/cfg").toUtf8());
    qputenv("XDG_STATE_HOME", (dir.path() + "/st").toUtf8());
    EXPECT_EQ(MainSpace::GetUserConfigFolder(), dir.path() + "/cfg/ZorvinView");
    EXPECT_EQ(MainSpace::GetUserStateFolder(), dir.path() + "/st/ZorvinView");

    WriteFile(dir.path() + "/program/plain", "not a folder");
    // Its folders do not exist yet and it still counts as writable, because they could be made.
    const QString writable = dir.path() + "/program/resource/settings/ZorvinView.ini";  // folders still to make
    const QString blocked = dir.path() + "/program/plain/settings/ZorvinView.ini";
    EXPECT_TRUE(MainSpace::CanBeWritten(writable));
    EXPECT_TRUE(MainSpace::CanBeWritten(dir.path() + "/program/plain"));
    EXPECT_FALSE(MainSpace::CanBeWritten(blocked));
    EXPECT_EQ(MainSpace::GetWritableSettingsPath(writable), writable);
    // The fallback keeps the file name and changes the folder to the user's own settings folder.
    EXPECT_EQ(MainSpace::GetWritableSettingsPath(blocked), dir.path() + "/cfg/ZorvinView/ZorvinView.ini");
    // Read: the shipped file until the user has one of their own.
    EXPECT_EQ(MainSpace::GetReadableSettingsPath(writable), writable);
    // Reading differs from writing here: the same path that cannot be written is still the one to
    // read, as the user has no file yet. Once that file is written below, the answer changes to
    // it, so the choice is made anew at each call.
    EXPECT_EQ(MainSpace::GetReadableSettingsPath(blocked), blocked);
    WriteFile(dir.path() + "/cfg/ZorvinView/ZorvinView.ini", "[General]\n");
    EXPECT_EQ(MainSpace::GetReadableSettingsPath(blocked), dir.path() + "/cfg/ZorvinView/ZorvinView.ini");

    // Saves start in the user's folders, also when the program's folder could be written.
    EXPECT_EQ(MainSpace::GetUserSaveFolder(), dir.path());  // no pictures folder
    // The home folder was the answer as long as this one was missing; the next call has to notice
    // that it now exists.
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/Pictures"));
    EXPECT_EQ(MainSpace::GetUserSaveFolder(), dir.path() + "/Pictures");

}
