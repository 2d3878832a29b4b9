// Crash report: on a fatal signal the process writes a text report beside the error log (the
// user's state folder), readable by the user only, tells standard error where it is when it
// was written, and then still ends by that signal.
#pragma once

#include <QString>
#include <csignal>

class CCrashDump {
public:
    // Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate
    // stack; the report path (error log's folder + "/" + application name + ".dmp") is fixed now.
    static void InstallUnhandledExceptionFilter();
    static QString GetDumpFilePath();

private:
    static void UnhandledExceptionFilter(int signal, siginfo_t* info, void* context);
    static bool __CreateDumpFile(int signal, const siginfo_t* info);
};
