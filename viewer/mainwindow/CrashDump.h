// Crash report: on a fatal signal the process writes a text report next to the program, tells
// standard error where it is, and then still ends by that signal.
#pragma once

#include <QString>
#include <csignal>

class CCrashDump {
public:
    // Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an alternate
    // stack; the report path (program folder + "/" + application name + ".dmp") is fixed now.
    static void InstallUnhandledExceptionFilter();
    static QString GetDumpFilePath();

private:
    static void UnhandledExceptionFilter(int signal, siginfo_t* info, void* context);
    static void __CreateDumpFile(int signal, const siginfo_t* info);
};
