#include "InstallerPlatform.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "os/Win32.h"

namespace {

struct INSTALLER_PLACE {
    std::string moduleFolder;
    ZvDriverStore::IDriverStore* store = nullptr;
    bool failed = false;
};

INSTALLER_PLACE& Place() {
    static INSTALLER_PLACE place;
    return place;
}

}  // namespace

void SetInstallerPlace(const std::string& moduleFolder, ZvDriverStore::IDriverStore* store) {
    Place().moduleFolder = moduleFolder;
    Place().store = store;
}

ZvDriverStore::IDriverStore& DriverStore() {
    return *Place().store;
}

std::string GetModuleFolder() {
    return Place().moduleFolder;
}

std::string GetWindowsFolder() {
    return DriverStore().WindowsFolder();
}

void NoteInstallFailure() {
    Place().failed = true;
}

bool InstallFailed() {
    return Place().failed;
}

void ClearInstallFailure() {
    Place().failed = false;
}

void ConsoleLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

void ConsoleText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

void ShowNotice(const std::string& caption, const std::string& text) {
    std::printf("%s\n%s\n", caption.c_str(), text.c_str());
    std::fflush(stdout);
    if (::isatty(STDIN_FILENO)) {
        int c;
        while ((c = std::getchar()) != EOF && c != '\n') {
        }
    }
}

std::string Lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
