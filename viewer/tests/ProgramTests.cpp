// ZorvinView as a whole program, each run from a sandbox program folder of its own with its own
// TMPDIR (lock, local socket) and error log, on the Xvfb display of zv-xvfb-run.sh.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ViewerTestSupport.h"
#include "shared/UserFolders.h"
#include "XWindowProbe.h"

namespace {

const int WINDOW_TIMEOUT_MS = 30000;
const uid_t kOtherUser = 65534;  // nobody
const int EXIT_TIMEOUT_MS = 30000;

class ViewerProgram : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_sandbox.IsValid());
        ASSERT_TRUE(m_probe.IsConnected());
    }
    std::unique_ptr<QProcess> Start(const QStringList& arguments = {}) {
        return Start(arguments, m_sandbox.Environment());
    }
    std::unique_ptr<QProcess> Start(const QStringList& arguments, const QProcessEnvironment& environment) {
        std::unique_ptr<QProcess> process(new QProcess);
        process->setProcessEnvironment(environment);
        process->start(m_sandbox.Program(), arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }
    // Reads the process's standard error until the text shows up or the limit passes.
    static bool WaitForError(QProcess& process, QByteArray& seen, const QByteArray& text) {
        QElapsedTimer timer;
        timer.start();
        while (!seen.contains(text) && timer.elapsed() < EXIT_TIMEOUT_MS) {
            process.waitForReadyRead(100);
            seen += process.readAllStandardError();
        }
        return seen.contains(text);
    }
    void CloseAndExpectCleanExit(QProcess& process, uint32_t window) {
        m_probe.RequestClose(window);
        ASSERT_TRUE(process.waitForFinished(EXIT_TIMEOUT_MS));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }

    // The whole display, painted: for a look at what the test saw.
    static void Screenshot(const QString& name) {
        QDir().mkpath(ZV_SCREENSHOT_DIR);
        QTest::qWait(300);  // the window paints after it maps
        EXPECT_EQ(QProcess::execute(ZV_SCREENSHOT_PROGRAM, {QString(ZV_SCREENSHOT_DIR) + "/" + name + ".png"}), 0);
    }

    // A viewer whose parent has gone: the test, a child subreaper, has adopted it.
    static pid_t WaitForAdoptedViewer() {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < WINDOW_TIMEOUT_MS) {
            for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
                QFile stat("/proc/" + entry + "/stat");
                if (entry.toInt() <= 0 || !stat.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray text = stat.readAll();  // "pid (name) state ppid ..."
                const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                if (text.contains(" (ZorvinView) ") && fields.value(1).toInt() == getpid())
                    return entry.toInt();
            }
            QThread::msleep(20);
        }
        return 0;
    }
    // Waits for the adopted process to end; false (and it is killed) when it does not in time.
    static bool ReapExited(pid_t pid, int& status) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < EXIT_TIMEOUT_MS) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return true;
            QThread::msleep(20);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }

    CSandbox m_sandbox;
    CXWindowProbe m_probe;
};

}  // namespace

// No application object is made: on a display that does not exist one would abort the program.
TEST_F(ViewerProgram, CommandLineAnswersWithoutAWindow) {
    struct Case {
        QStringList arguments;
        QByteArray output;
    } cases[] = {
        {{"-v"}, "Version: " ZV_PROJECT_VERSION "\n"},
        {{"-V", "extra"}, "Version: " ZV_PROJECT_VERSION "\n"},
        {{"-x"}, "Invalid parameter\n"},
        {{"-platform"}, "Invalid parameter\n"},
    };
    for (const Case& c : cases) {
        QProcess process;
        QProcessEnvironment environment = m_sandbox.Environment();
        environment.insert("DISPLAY", ":65000");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(environment);
        process.start(m_sandbox.Program(), c.arguments);
        ASSERT_TRUE(process.waitForFinished(EXIT_TIMEOUT_MS));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(process.readAllStandardOutput(), c.output);
        EXPECT_EQ(process.readAllStandardError(), QByteArray());
    }
    EXPECT_FALSE(QFile::exists(m_sandbox.SettingsFile()));
}

TEST_F(ViewerProgram, StartsPlacedByItsSettingsAndWritesThemWhenClosed) {
    struct Case {
        const char* what;
        QByteArray ini;
        QRect geometry;
    } cases[] = {
        {"placed by the file", "[General]\nLanguage=0\nMainWindowPos=@Point(50 60)\nMainWindowSize=@Size(700 400)\n",
         QRect(50, 60, 700, 400)},
        {"two thirds of the screen, centred", "[General]\nLanguage=0\n", QRect(320, 173, 1280, 693)},
        {"partly on the screen", "[General]\nLanguage=0\nMainWindowPos=@Point(1700 900)\nMainWindowSize=@Size(700 400)\n",
         QRect(1700, 900, 700, 400)},
        // A damaged file and a monitor unplugged since: the window must still be reachable.
        {"off every screen, damaged size",
         "[General]\nLanguage=0\nMainWindowPos=@Point(-32767 32767)\nMainWindowSize=@Size(99999 -5)\n",
         QRect(320, 173, 1280, 693)},
        {"on a screen unplugged since", "[General]\nLanguage=0\nMainWindowPos=@Point(2500 100)\nMainWindowSize=@Size(800 600)\n",
         QRect(320, 173, 1280, 693)},
        {"larger than every screen", "[General]\nLanguage=0\nMainWindowPos=@Point(0 0)\nMainWindowSize=@Size(5000 700)\n",
         QRect(320, 173, 1280, 693)},
    };
    for (const Case& c : cases) {
        WriteFile(m_sandbox.SettingsFile(), c.ini);
        std::unique_ptr<QProcess> viewer = Start();
        const uint32_t window = m_probe.WaitForWindow(viewer->processId(), WINDOW_TIMEOUT_MS);
        ASSERT_NE(window, 0u) << c.what;
        EXPECT_EQ(m_probe.Geometry(window), c.geometry) << c.what;
        if (QByteArray(c.what).startsWith("off every screen"))
            Screenshot("viewer-damaged-place");
        CloseAndExpectCleanExit(*viewer, window);
        QSettings written(m_sandbox.SettingsFile(), QSettings::IniFormat);
        EXPECT_EQ(written.value("MainWindowPos").toPoint(), c.geometry.topLeft()) << c.what;
        EXPECT_EQ(written.value("MainWindowSize").toSize(), c.geometry.size()) << c.what;
        EXPECT_EQ(written.value("Language").toInt(), 0) << c.what;
        // The program folder could be written, yet saves start in the user's folders.
        EXPECT_EQ(written.value("CurrentDirectory").toString(), MainSpace::GetUserSaveFolder()) << c.what;
    }
}

TEST_F(ViewerProgram, SecondStartHandsOverToTheFirst) {
    WriteFile(m_sandbox.SettingsFile(), "[General]\nLanguage=0\n");
    // Another window has the focus, taken before the viewer starts: without a window manager the
    // server orders focus changes by the time stamps each client last saw.
    const uint32_t other = m_probe.CreateFocusedWindow();
    ASSERT_TRUE(m_probe.WaitForFocus(other, WINDOW_TIMEOUT_MS));
    std::unique_ptr<QProcess> first = Start();
    const uint32_t window = m_probe.WaitForWindow(first->processId(), WINDOW_TIMEOUT_MS);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(m_probe.WaitForFocus(other, 0));

    // The hand-over brings the viewer to the front.
    std::unique_ptr<QProcess> second = Start();
    ASSERT_TRUE(second->waitForFinished(EXIT_TIMEOUT_MS));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    QByteArray seen;
    EXPECT_TRUE(WaitForError(*first, seen, "Receive message from another application: Message from another application"))
        << seen.toStdString();
    EXPECT_TRUE(m_probe.WaitForFocus(window, WINDOW_TIMEOUT_MS));
    EXPECT_EQ(m_probe.WaitForWindow(second->processId(), 0), 0u);
    CloseAndExpectCleanExit(*first, window);
}

TEST_F(ViewerProgram, StartAfterAKilledInstanceOpensItsWindow) {
    WriteFile(m_sandbox.SettingsFile(), "[General]\nLanguage=0\n");
    std::unique_ptr<QProcess> killed = Start();
    ASSERT_NE(m_probe.WaitForWindow(killed->processId(), WINDOW_TIMEOUT_MS), 0u);
    killed->kill();
    ASSERT_TRUE(killed->waitForFinished(EXIT_TIMEOUT_MS));
    // The dead instance left its lock and its socket file behind.
    EXPECT_TRUE(QFile::exists(m_sandbox.RuntimeFolder() + "/PelVor-ZorvinView.lock"));
    EXPECT_TRUE(QFile::exists(m_sandbox.RuntimeFolder() + "/PelVor-ZorvinView"));

    std::unique_ptr<QProcess> next = Start();
    const uint32_t window = m_probe.WaitForWindow(next->processId(), WINDOW_TIMEOUT_MS);
    ASSERT_NE(window, 0u);
    // And it serves the single-instance socket again.
    std::unique_ptr<QProcess> third = Start();
    ASSERT_TRUE(third->waitForFinished(EXIT_TIMEOUT_MS));
    EXPECT_EQ(third->exitCode(), 0);
    QByteArray seen;
    EXPECT_TRUE(WaitForError(*next, seen, "Message from another application")) << seen.toStdString();
    CloseAndExpectCleanExit(*next, window);
}

// A lock file that names no owner, as a start killed while writing it leaves, is not a viewer.
TEST_F(ViewerProgram, AnEmptyLockLeftBehindDoesNotStopTheStart) {
    WriteFile(m_sandbox.SettingsFile(), "[General]\nLanguage=0\n");
    WriteFile(m_sandbox.RuntimeFolder() + "/PelVor-ZorvinView.lock", QByteArray());
    std::unique_ptr<QProcess> viewer = Start();
    const uint32_t window = m_probe.WaitForWindow(viewer->processId(), WINDOW_TIMEOUT_MS);
    ASSERT_NE(window, 0u);
    std::unique_ptr<QProcess> second = Start();
    ASSERT_TRUE(second->waitForFinished(EXIT_TIMEOUT_MS));
    QByteArray seen;
    EXPECT_TRUE(WaitForError(*viewer, seen, "Message from another application")) << seen.toStdString();
    CloseAndExpectCleanExit(*viewer, window);
}

// The box names the file and what is wrong with it, and the process ends with an error status.
TEST_F(ViewerProgram, AFailedStartSaysWhatFailedAndExitsWithAnError) {
    WriteFile(m_sandbox.SettingsFile(), "[General]\nLanguage=0\n");
    const QString translation = m_sandbox.Folder() + "/resource/translation/translation.xml";
    const struct {
        const char* what;
        QByteArray content;  // empty: no file
        QByteArray reason;
        bool fifo;
    } cases[] = {
        {"missing", QByteArray(), "Cannot open file " + translation.toUtf8(), false},
        {"broken", "<root><entry><feature_name>A", translation.toUtf8() + ": ", false},
        {"a FIFO, which nobody writes", QByteArray(), "Cannot open file " + translation.toUtf8(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(translation);
        if (!c.content.isEmpty())
            WriteFile(translation, c.content);
        if (c.fifo)
            ASSERT_EQ(::mkfifo(QFile::encodeName(translation).constData(), 0644), 0);
        std::unique_ptr<QProcess> viewer = Start();
        const uint32_t box = m_probe.WaitForWindow(viewer->processId(), WINDOW_TIMEOUT_MS, true);
        ASSERT_NE(box, 0u);
        if (c.content.isEmpty() && !c.fifo)
            Screenshot("viewer-start-failure");
        m_probe.RequestClose(box);
        ASSERT_TRUE(viewer->waitForFinished(EXIT_TIMEOUT_MS));
        EXPECT_EQ(viewer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer->exitCode(), 1);
        const QByteArray error = viewer->readAllStandardError();
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_FALSE(error.contains("Initialization failed")) << error.toStdString();
    }
}

// Files of the old shared names, or of other users, in a shared temp folder: the viewer still
// starts, serves only its own user, and a second start of the user hands over to the first only.
TEST_F(ViewerProgram, AnotherUsersFilesNeverStopAStart) {
    WriteFile(m_sandbox.SettingsFile(), "[General]\nLanguage=0\n");
    const QString shared = m_sandbox.TempFolder();
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    QProcessEnvironment environment = m_sandbox.Environment();
    environment.remove("XDG_RUNTIME_DIR");
    // Planted under the names every user once shared: an unreadable lock and a listening socket.
    WriteFile(shared + "/PelVor-ZorvinView.lock", QByteArray());
    ASSERT_TRUE(QFile::setPermissions(shared + "/PelVor-ZorvinView.lock", QFileDevice::Permissions()));
    QLocalServer planted;
    ASSERT_TRUE(planted.listen(shared + "/PelVor-ZorvinView"));
    int plantedCalls = 0;
    QObject::connect(&planted, &QLocalServer::newConnection, [&] { ++plantedCalls; });

    const QString own = shared + "/ZorvinView-" + QString::number(getuid());
    if (getuid() == 0) {  // another user took this user's folder name first
        ASSERT_TRUE(QDir().mkpath(own));
        ASSERT_EQ(::chown(QFile::encodeName(own).constData(), kOtherUser, kOtherUser), 0);
        std::unique_ptr<QProcess> alone = Start({}, environment);
        const uint32_t window = m_probe.WaitForWindow(alone->processId(), WINDOW_TIMEOUT_MS);
        ASSERT_NE(window, 0u);
        QByteArray seen;
        EXPECT_TRUE(WaitForError(*alone, seen, "No private folder for the single-instance lock")) << seen.toStdString();
        CloseAndExpectCleanExit(*alone, window);
        ASSERT_TRUE(QDir(own).removeRecursively());
    }

    std::unique_ptr<QProcess> first = Start({}, environment);
    const uint32_t window = m_probe.WaitForWindow(first->processId(), WINDOW_TIMEOUT_MS);
    ASSERT_NE(window, 0u);
    const QFileInfo folder(own);
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    EXPECT_TRUE(QFile::exists(own + "/PelVor-ZorvinView.lock"));
    EXPECT_EQ(QFileInfo(own + "/PelVor-ZorvinView").permissions() & 0x0077, QFileDevice::Permissions());
    std::unique_ptr<QProcess> second = Start({}, environment);
    ASSERT_TRUE(second->waitForFinished(EXIT_TIMEOUT_MS));
    EXPECT_EQ(second->exitCode(), 0);
    QByteArray seen;
    EXPECT_TRUE(WaitForError(*first, seen, "Message from another application")) << seen.toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(plantedCalls, 0);
    CloseAndExpectCleanExit(*first, window);
}

// An installed viewer: the program folder is another user's and read-only. That user starts with
// the settings and plug-in choices shipped there, their changes go to the configuration folder
// and are read back from there; the two users run their viewers at the same time in one shared
// temp folder.
TEST_F(ViewerProgram, TwoUsersRunTheirOwnViewersFromAReadOnlyInstall) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to run the viewer as another user";
    WriteFile(m_sandbox.SettingsFile(), "[General]\nLanguage=0\nMainWindowPos=@Point(40 40)\nMainWindowSize=@Size(900 500)\n");
    const QString shippedPlugins = m_sandbox.Folder() + "/resource/zvplugins/Plugin.ini";
    WriteFile(shippedPlugins, "[Version]\nMajor=1\nMinor=0\n[Plugin0]\nID=shipped\nName=CurveLut\nEnable=false\nPriority=3\n");
    const QString shared = m_sandbox.TempFolder();
    const QString home = m_sandbox.Folder() + "/home";
    ASSERT_TRUE(QDir().mkpath(home));
    for (const QString& path : {shared, home})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(m_sandbox.Folder()).constData(), 0755), 0);
    QProcessEnvironment mine = m_sandbox.Environment();
    mine.remove("XDG_RUNTIME_DIR");
    QProcessEnvironment theirs = mine;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "ZV_VIEWER_ERROR_LOG", "XDG_CONFIG_DIRS"})
        theirs.remove(name);
    theirs.insert("HOME", home);
    const QString config = home + "/.config/ZorvinView";
    const QStringList asOther = {"--reuid=" + QString::number(kOtherUser), "--regid=" + QString::number(kOtherUser),
                                 "--clear-groups", "--", m_sandbox.Program()};
    const auto startTheirs = [&] {
        std::unique_ptr<QProcess> process(new QProcess);
        process->setProcessEnvironment(theirs);
        process->start("setpriv", asOther);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    };

    std::unique_ptr<QProcess> other = startTheirs();
    const uint32_t otherWindow = m_probe.WaitForWindow(other->processId(), WINDOW_TIMEOUT_MS);
    ASSERT_NE(otherWindow, 0u);
    std::unique_ptr<QProcess> own = Start({}, mine);
    const uint32_t ownWindow = m_probe.WaitForWindow(own->processId(), WINDOW_TIMEOUT_MS);
    ASSERT_NE(ownWindow, 0u) << "the other user's viewer stopped this one";
    // Both start from the program folder's files; only its owner writes them back.
    EXPECT_EQ(m_probe.Geometry(otherWindow), QRect(40, 40, 900, 500));
    EXPECT_EQ(m_probe.Geometry(ownWindow), QRect(40, 40, 900, 500));
    Screenshot("viewer-two-users");
    const QByteArray shippedSettings = ReadFile(m_sandbox.SettingsFile());
    CloseAndExpectCleanExit(*other, otherWindow);
    EXPECT_EQ(ReadFile(m_sandbox.SettingsFile()), shippedSettings);
    QSettings plugins(config + "/Plugin.ini", QSettings::IniFormat);
    EXPECT_EQ(plugins.value("Plugin0/ID").toString(), "shipped");
    EXPECT_FALSE(plugins.value("Plugin0/Enable").toBool());
    QSettings written(config + "/ZorvinView.ini", QSettings::IniFormat);
    EXPECT_EQ(written.value("Language").toInt(), 0);  // the shipped English, not the built-in Chinese
    EXPECT_EQ(written.value("MainWindowPos").toPoint(), QPoint(40, 40));
    EXPECT_EQ(written.value("CurrentDirectory").toString(), home);  // no pictures folder: home
    CloseAndExpectCleanExit(*own, ownWindow);
    EXPECT_EQ(QSettings(m_sandbox.SettingsFile(), QSettings::IniFormat).value("CurrentDirectory").toString(),
              MainSpace::GetUserSaveFolder());

    // The next start of that user reads the configuration folder's file.
    WriteFile(config + "/ZorvinView.ini", "[General]\nLanguage=0\nMainWindowPos=@Point(100 120)\nMainWindowSize=@Size(900 480)\n");
    other = startTheirs();
    const uint32_t again = m_probe.WaitForWindow(other->processId(), WINDOW_TIMEOUT_MS);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(m_probe.Geometry(again), QRect(100, 120, 900, 480));
    CloseAndExpectCleanExit(*other, again);
}

// The report goes beside the error log, the user's own: created afresh with mode 0600, never
// through a link planted in its place, and named on standard error only once it is written.
// A process of its own, started by the crashing one, shows the box that names the report.
TEST_F(ViewerProgram, FatalSignalLeavesAReportAndEndsByTheSignal) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    WriteFile(m_sandbox.SettingsFile(), "[General]\nLanguage=0\n");
    const QString state = m_sandbox.Folder() + "/state";
    const QString victim = m_sandbox.Folder() + "/victim.txt";
    enum PLANT { NOTHING, LINK, OLD_REPORT };
    const struct {
        int signal;
        QString errorLog;  // empty: the default, in the state folder
        QString report;
        PLANT plant;
        bool written;
    } cases[] = {
        {SIGSEGV, QString(), state + "/ZorvinView/ZorvinView.dmp", LINK, true},
        {SIGABRT, m_sandbox.ErrorLog(), m_sandbox.Folder() + "/ZorvinView.dmp", OLD_REPORT, true},
        {SIGSEGV, m_sandbox.Folder() + "/missing/ErrorLog.log", m_sandbox.Folder() + "/missing/ZorvinView.dmp", NOTHING,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report.toStdString());
        QProcessEnvironment environment = m_sandbox.Environment();
        environment.insert("XDG_STATE_HOME", state);
        if (c.errorLog.isEmpty())
            environment.remove("ZV_VIEWER_ERROR_LOG");
        else
            environment.insert("ZV_VIEWER_ERROR_LOG", c.errorLog);
        WriteFile(victim, "keep");
        QDir().mkpath(state + "/ZorvinView");
        QFile::remove(c.report);
        QFile::remove(m_sandbox.Folder() + "/ZorvinView.dmp");
        if (c.plant == LINK) {
            ASSERT_TRUE(QFile::link(victim, c.report));
        }
        if (c.plant == OLD_REPORT)
            WriteFile(c.report, "an earlier report");
        std::unique_ptr<QProcess> viewer = Start({}, environment);
        ASSERT_NE(m_probe.WaitForWindow(viewer->processId(), WINDOW_TIMEOUT_MS), 0u);
        ASSERT_EQ(::kill(static_cast<pid_t>(viewer->processId()), c.signal), 0);
        ASSERT_TRUE(viewer->waitForFinished(EXIT_TIMEOUT_MS));
        EXPECT_EQ(viewer->exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(viewer->exitCode(), c.signal);
        EXPECT_EQ(ReadFile(victim), "keep");
        const pid_t box = WaitForAdoptedViewer();
        ASSERT_NE(box, 0) << "no process shows the crash box";
        const uint32_t boxWindow = m_probe.WaitForWindow(box, WINDOW_TIMEOUT_MS, true);
        EXPECT_NE(boxWindow, 0u);
        if (c.plant == LINK)
            Screenshot("viewer-crash-box");
        if (boxWindow)
            m_probe.RequestClose(boxWindow);
        int boxStatus = 0;
        EXPECT_TRUE(ReapExited(box, boxStatus));
        EXPECT_TRUE(WIFEXITED(boxStatus) && WEXITSTATUS(boxStatus) == 0) << boxStatus;
        if (c.errorLog != m_sandbox.ErrorLog()) {  // never in the program folder but beside the error log
            EXPECT_FALSE(QFile::exists(m_sandbox.Folder() + "/ZorvinView.dmp"));
        }
        const QByteArray error = viewer->readAllStandardError();
        const QByteArray message = "The application is running abnormal and is going to exit!\nPlease send the dump file(" +
                                   c.report.toUtf8() + ") to us so as to help us solving this problem.";
        EXPECT_EQ(error.contains(message), c.written) << error.toStdString();
        if (!c.written) {
            EXPECT_FALSE(QFile::exists(c.report));
            EXPECT_TRUE(error.contains("Failed to create dump file\nThe application is running abnormal and is going to exit!\n"))
                << error.toStdString();
            continue;
        }
        const QFileInfo info(c.report);
        EXPECT_FALSE(info.isSymLink());
        EXPECT_EQ(info.permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                                   QFileDevice::WriteUser);
        const QByteArray text = ReadFile(c.report);
        const char* name = c.signal == SIGSEGV ? "SIGSEGV" : "SIGABRT";
        EXPECT_TRUE(text.startsWith(QString("Signal: %1 (%2)\n").arg(c.signal).arg(name).toUtf8())) << text.toStdString();
        EXPECT_TRUE(text.contains("\nThread: ")) << text.toStdString();
        EXPECT_TRUE(text.contains(QString("\nSent by process: %1\n").arg(getpid()).toUtf8())) << text.toStdString();
        EXPECT_TRUE(text.contains("\nBacktrace:\n")) << text.toStdString();
    }
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
