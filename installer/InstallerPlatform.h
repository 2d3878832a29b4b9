// What the installer's classes share about their surroundings: the module folder, the
// driver store, console lines and notices, and whether any step failed in this run.
#pragma once

#include <cstdint>
#include <string>

#include "driverstore/DriverStore.h"
#include "os/Trace.h"

// Trace a diagnostic line to the debug output.
#define INSTALL_TRACE(unit, ...) VxTRACE(unit, __LINE__, __VA_ARGS__)

// The folder of the running program (ending in '/') and the store the run works on. The
// program sets them once at start; tests set their own.
void SetInstallerPlace(const std::string& moduleFolder, ZvDriverStore::IDriverStore* store);
ZvDriverStore::IDriverStore& DriverStore();

// The module folder, ending in '/'.
std::string GetModuleFolder();
// The folder of the install record: the driver root, ending in '/', so that the record
// always describes the store it lies in.
std::string GetRecordFolder();
// The store's Windows folder, without a trailing separator.
std::string GetWindowsFolder();

void NoteInstallFailure();
bool InstallFailed();
void ClearInstallFailure();
// Marks the run as failed and says on standard error, whatever the debug setting, which step
// failed, on what, and the system's reason: "ZvDriverInstall: <step> failed: <subject>: <reason>".
void ReportFailure(const std::string& step, const std::string& subject, int64_t code);
void ReportFailure(const std::string& step, const std::string& subject, const std::string& reason);
// The words for a system error code or result the store gives.
std::string FailureReason(int64_t code);

// One console line (the text and a line end), flushed.
void ConsoleLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Console text without a line end, flushed.
void ConsoleText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A message box on the console: the caption on one line, then the text and a line end.
// Waits for Enter only when standard input is a terminal.
void ShowNotice(const std::string& caption, const std::string& text);

// The text in lower case (ASCII letters).
std::string Lowered(std::string text);
