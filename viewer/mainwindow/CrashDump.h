// Crash report: on a fatal signal the process writes a text report beside the error log (the
// user's state folder), readable by the user only, tells standard error where it is when it
// was written, and then still ends by that signal. No window can be shown safely from inside a
// crash: the handler starts the program afresh, and that process only shows the message box
// that names the report.
#pragma once

#include <QString>
#include <csignal>

class CCrashDump {
public:
    // Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate
    // stack; the report path (error log's folder + "/" + application name + ".dmp") is fixed now.
    static void InstallUnhandledExceptionFilter();
    static QString GetDumpFilePath();
    // True in the process the handler started; ShowCrashBox then is all it does.
    static bool IsCrashBoxRun();
    static int ShowCrashBox(int argc, char* argv[]);
    // The box's text naming the report, in the language of the translators installed.
    static QString CrashBoxText(const QString& reportPath);

private:
    static void UnhandledExceptionFilter(int signal, siginfo_t* info, void* context);
    static bool __CreateDumpFile(int signal, const siginfo_t* info);
    static void __PrepareCrashBox();
    static void __StartCrashBox();
};
