#include "mainwindow/CrashDump.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTranslator>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "mainwindow/AppSettingManager.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"

// Everything the handler touches is prepared here: it may only make async-signal-safe calls.
namespace {

const int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Tell the process started from the handler which report to name and under which title.
const char* const CRASH_REPORT_VARIABLE = "ZV_CRASH_REPORT";
const char* const CRASH_TITLE_VARIABLE = "ZV_CRASH_TITLE";
const char* const CRASH_LANGUAGE_VARIABLE = "ZV_CRASH_LANGUAGE";
char g_dumpPath[4096];
char g_message[8192];        // names the report: written only once the report is
char g_messageNoReport[512];
alignas(16) char g_alternateStack[64 * 1024];
bool g_writeFailed = false;  // a short report is not named as written
// The box process's program, arguments and environment, made before any crash: the handler
// only forks and executes.
std::string g_boxProgram;
std::vector<std::string> g_boxEnvironment;
std::vector<char*> g_boxArgv;
std::vector<char*> g_boxEnvp;

void WriteText(int fd, const char* text) {
    size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written <= 0) {
            g_writeFailed = true;
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void WriteNumber(int fd, unsigned long long value, unsigned base) {
    char digits[32];
    char* end = digits + sizeof(digits) - 1;
    *end = '\0';
    char* p = end;
    do {
        *--p = "0123456789abcdef"[value % base];
        value /= base;
    } while (value > 0);
    if (base == 16)
        WriteText(fd, "0x");
    WriteText(fd, p);
}

const char* SignalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

}  // namespace

// Beside the error log, in the user's own state folder: the program folder may be shared or
// read-only, and the report shows the memory layout.
QString CCrashDump::GetDumpFilePath() {
    return QFileInfo(QString::fromStdString(InitErrorLogPath())).absolutePath() + "/" +
           QCoreApplication::applicationName() + ".dmp";
}

bool CCrashDump::IsCrashBoxRun() {
    return !qEnvironmentVariableIsEmpty(CRASH_REPORT_VARIABLE);
}

QString CCrashDump::CrashBoxText(const QString& reportPath) {
    return QCoreApplication::translate("CCrashDump",
                                       "The application is running abnormal and is going to exit! <br>Please send the dump "
                                       "file(%1) to us so as to help us solving this problem.")
        .arg(reportPath.toHtmlEscaped());
}

int CCrashDump::ShowCrashBox(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTranslator appTranslator;
    QTranslator qtTranslator;
    MainSpace::InstallTranslator(&appTranslator, &qtTranslator, qEnvironmentVariableIntValue(CRASH_LANGUAGE_VARIABLE));
    QMessageBox box(QMessageBox::Critical, qEnvironmentVariable(CRASH_TITLE_VARIABLE),
                    CrashBoxText(qEnvironmentVariable(CRASH_REPORT_VARIABLE)), QMessageBox::Ok);
    box.setTextFormat(Qt::RichText);
    box.exec();
    return 0;
}

// Without a display of its own (offscreen runs) the box could not be shown: none is started.
void CCrashDump::__PrepareCrashBox() {
    const QString platform = QGuiApplication::platformName();
    if (platform.isEmpty() || platform == "offscreen" || platform == "minimal")
        return;
    g_boxProgram = QCoreApplication::applicationFilePath().toStdString();
    g_boxEnvironment.clear();
    for (char** variable = environ; *variable; ++variable)
        g_boxEnvironment.emplace_back(*variable);
    g_boxEnvironment.push_back(std::string(CRASH_REPORT_VARIABLE) + "=" + GetDumpFilePath().toStdString());
    g_boxEnvironment.push_back(std::string(CRASH_TITLE_VARIABLE) + "=" + QCoreApplication::applicationName().toStdString());
    g_boxEnvironment.push_back(std::string(CRASH_LANGUAGE_VARIABLE) + "=" +
                               std::to_string(CAppSettingManager::GetStartupSettings().Language));
    g_boxArgv = {&g_boxProgram[0], nullptr};
    g_boxEnvp.clear();
    for (std::string& variable : g_boxEnvironment)
        g_boxEnvp.push_back(&variable[0]);
    g_boxEnvp.push_back(nullptr);
}

// Async-signal-safe calls only. The new process starts with no signal blocked and outlives this one.
void CCrashDump::__StartCrashBox() {
    if (g_boxArgv.empty())
        return;
    if (_Fork() != 0)
        return;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(g_boxArgv[0], g_boxArgv.data(), g_boxEnvp.data());
    _exit(127);
}

void CCrashDump::InstallUnhandledExceptionFilter() {
    const QByteArray path = GetDumpFilePath().toUtf8();
    const QByteArray message =
        QString("The application is running abnormal and is going to exit!\nPlease send the dump "
                "file(%1) to us so as to help us solving this problem.\n")
            .arg(GetDumpFilePath())
            .toUtf8();
    qstrncpy(g_dumpPath, path.constData(), sizeof(g_dumpPath));
    qstrncpy(g_message, message.constData(), sizeof(g_message));
    qstrncpy(g_messageNoReport, "The application is running abnormal and is going to exit!\n", sizeof(g_messageNoReport));
    // backtrace loads libgcc on its first call; that must not happen inside the handler.
    void* frames[4];
    backtrace(frames, 4);
    __PrepareCrashBox();

    stack_t stack = {};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof(g_alternateStack);
    struct sigaction action = {};
    action.sa_sigaction = &CCrashDump::UnhandledExceptionFilter;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    bool installed = sigaltstack(&stack, nullptr) == 0;
    for (int signal : FATAL_SIGNALS)
        installed = sigaction(signal, &action, nullptr) == 0 && installed;
    if (!installed)
        ZV_WARNING << "Failed to install unhandled exception filter";
}

void CCrashDump::UnhandledExceptionFilter(int signal, siginfo_t* info, void*) {
    WriteText(STDERR_FILENO, __CreateDumpFile(signal, info) ? g_message : g_messageNoReport);
    __StartCrashBox();
    // The process still ends by the signal: default action, then the signal again.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

// A report of an earlier crash is replaced; a link in its place is removed, never followed, and
// only a file this call created is written.
bool CCrashDump::__CreateDumpFile(int signal, const siginfo_t* info) {
    unlink(g_dumpPath);
    g_writeFailed = false;
    const int fd = open(g_dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        WriteText(STDERR_FILENO, "Failed to create dump file\n");
        return false;
    }
    WriteText(fd, "Signal: ");
    WriteNumber(fd, static_cast<unsigned>(signal), 10);
    WriteText(fd, " (");
    WriteText(fd, SignalName(signal));
    WriteText(fd, ")\nFault address: ");
    WriteNumber(fd, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
    if (info && info->si_code <= 0) {  // sent by a process, not raised by a fault
        WriteText(fd, "\nSent by process: ");
        WriteNumber(fd, static_cast<unsigned long long>(info->si_pid), 10);
    }
    WriteText(fd, "\nThread: ");
    WriteNumber(fd, static_cast<unsigned long long>(syscall(SYS_gettid)), 10);
    WriteText(fd, "\nBacktrace:\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), fd);
    return close(fd) == 0 && !g_writeFailed;
}
