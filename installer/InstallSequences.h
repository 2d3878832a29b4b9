// The installer's two sequences and the checks for running programs of the suite.
#pragma once

#include <functional>
#include <string>

void InstallDrivers(bool cleanStore);
void UninstallDrivers();
// No record, nothing in the driver root but devices, and none of them a package beside the
// program would remove: an uninstall would change nothing.
bool NothingToUninstall();

// The module folder cut three times at its last '/': two levels above the program's folder.
std::string GetSuiteRootFolder();

// Another process has the file open or mapped. A missing file is not in use; the file is
// never opened for writing.
bool IsFileInUse(const std::string& path);

// Each check stops at its first file in use.
using FileInUseTest = std::function<bool(const std::string&)>;
bool IsViewerRunning(const std::string& root, const FileInUseTest& inUse = IsFileInUse);
bool IsIPConfigRunning(const std::string& root, const FileInUseTest& inUse = IsFileInUse);
bool IsGenTLFileInUse(const std::string& root, const std::string& fileName, const FileInUseTest& inUse = IsFileInUse);
bool IsProducerInUse(const std::string& root, const FileInUseTest& inUse = IsFileInUse);

// Warns, one notice per kind, about suite programs that are running.
void WarnAboutRunningPrograms(const std::string& root, const FileInUseTest& inUse = IsFileInUse);
