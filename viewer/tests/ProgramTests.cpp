// ZorvinView as a whole program, each run from a sandbox program folder of its own with its own
// TMPDIR (lock, local socket) and error log, on the Xvfb display of zv-xvfb-run.sh.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <csignal>
#include <memory>
#include <unistd.h>

#include "ViewerTestSupport.h"
#include "XWindowProbe.h"

namespace {

const int WINDOW_TIMEOUT_MS = 30000;
const int EXIT_TIMEOUT_MS = 30000;

class ViewerProgram : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_sandbox.IsValid());
        ASSERT_TRUE(m_probe.IsConnected());
    }
    std::unique_ptr<QProcess> Start(const QStringList& arguments = {}) {
        std::unique_ptr<QProcess> process(new QProcess);
        process->setProcessEnvironment(m_sandbox.Environment());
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
    };
    for (const Case& c : cases) {
        WriteFile(m_sandbox.SettingsFile(), c.ini);
        std::unique_ptr<QProcess> viewer = Start();
        const uint32_t window = m_probe.WaitForWindow(viewer->processId(), WINDOW_TIMEOUT_MS);
        ASSERT_NE(window, 0u) << c.what;
        EXPECT_EQ(m_probe.Geometry(window), c.geometry) << c.what;
        CloseAndExpectCleanExit(*viewer, window);
        QSettings written(m_sandbox.SettingsFile(), QSettings::IniFormat);
        EXPECT_EQ(written.value("MainWindowPos").toPoint(), c.geometry.topLeft()) << c.what;
        EXPECT_EQ(written.value("MainWindowSize").toSize(), c.geometry.size()) << c.what;
        EXPECT_EQ(written.value("Language").toInt(), 0) << c.what;
        EXPECT_EQ(written.value("CurrentDirectory").toString(), m_sandbox.Folder()) << c.what;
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
    EXPECT_TRUE(QFile::exists(m_sandbox.TempFolder() + "/PelVor-ZorvinView.lock"));
    EXPECT_TRUE(QFile::exists(m_sandbox.TempFolder() + "/PelVor-ZorvinView"));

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

TEST_F(ViewerProgram, FatalSignalLeavesAReportAndEndsByTheSignal) {
    WriteFile(m_sandbox.SettingsFile(), "[General]\nLanguage=0\n");
    for (int signal : {SIGSEGV, SIGABRT}) {
        const QString report = m_sandbox.Folder() + "/ZorvinView.dmp";
        QFile::remove(report);
        std::unique_ptr<QProcess> viewer = Start();
        ASSERT_NE(m_probe.WaitForWindow(viewer->processId(), WINDOW_TIMEOUT_MS), 0u);
        ASSERT_EQ(::kill(static_cast<pid_t>(viewer->processId()), signal), 0);
        ASSERT_TRUE(viewer->waitForFinished(EXIT_TIMEOUT_MS));
        EXPECT_EQ(viewer->exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(viewer->exitCode(), signal);
        const QByteArray text = ReadFile(report);
        EXPECT_TRUE(text.startsWith(QString("Signal: %1 (%2)\n").arg(signal).arg(signal == SIGSEGV ? "SIGSEGV" : "SIGABRT").toUtf8()))
            << text.toStdString();
        EXPECT_TRUE(text.contains("\nThread: ")) << text.toStdString();
        EXPECT_TRUE(text.contains(QString("\nSent by process: %1\n").arg(getpid()).toUtf8())) << text.toStdString();
        EXPECT_TRUE(text.contains("\nBacktrace:\n")) << text.toStdString();
        const QByteArray message = "The application is running abnormal and is going to exit! <br>Please send the dump file(" +
                                   report.toUtf8() + ") to us so as to help us solving this problem.";
        EXPECT_TRUE(viewer->readAllStandardError().contains(message));
    }
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
