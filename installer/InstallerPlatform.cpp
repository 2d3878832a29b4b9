/*
 * Holds the state the installer's classes share, one module folder, store pointer and failure flag
 * per process, and turns errors into readable lines. SetInstallerPlace has to run before the store
 * is used. Failure reports with a code are put into words by FailureReason and end in the string
 * overload of ReportFailure, which sets the flag that InstallFailed later reads.
 */
#include "InstallerPlatform.h"

#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "os/Win32.h"

namespace {

struct INSTALLER_PLACE {
    std::string moduleFolder;
    // Borrowed: it is not deleted here, so the caller must keep the store alive for the whole run.
    ZvDriverStore::IDriverStore* store = nullptr;
    bool failed = false;
};

INSTALLER_PLACE& Place() {
    // Built on first use, so it is ready even for callers that run during static initialization.
    static INSTALLER_PLACE place;
    return place;
}

}  // namespace

void SetInstallerPlace(const std::string& moduleFolder, ZvDriverStore::IDriverStore* store) {
    Place().moduleFolder = moduleFolder;
    Place().store = store;
}

ZvDriverStore::IDriverStore& DriverStore() {
    // There is no null check; callers that may run before the store is set test Place().store
    // themselves.
    return *Place().store;
}

std::string GetModuleFolder() {
    return Place().moduleFolder;
}

std::string GetRecordFolder() {
    // Without a store the result is empty, which makes the record path relative to the current
    // directory and makes CParseIniFile skip its carry-over.
    return Place().store ? DriverStore().RootFolder() + "/" : std::string();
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

std::string FailureReason(int64_t code) {
    using namespace ZvDriverStore;
    struct REASON {
        int64_t code;
        const char* text;
    };
    // Some errors are listed twice because they arrive either as a plain Win32 code or wrapped as
    // an HRESULT.
    static const REASON reasons[] = {
        {ZvOS::ERROR_FILE_NOT_FOUND, "a file is missing"},
        {ZvOS::ERROR_ACCESS_DENIED, "access denied (a place cannot be written)"},
        {ZvOS::ERROR_INVALID_PARAMETER, "invalid data"},
        {ZvOS::ERROR_DISK_FULL, "no space left on the device"},
        {ZvOS::ERROR_FILE_TOO_LARGE, "the file is too large"},
        {static_cast<uint32_t>(HResultFromWin32(ZvOS::ERROR_FILE_TOO_LARGE)), "the file is too large"},
        {ZvOS::ERROR_BUSY, "another run of the installer is changing it"},
        {static_cast<uint32_t>(HResultFromWin32(ZvOS::ERROR_DISK_FULL)), "no space left on the device"},
        {ERROR_NO_SUCH_DEVINST, "no such device"},
        {ERROR_NOT_AN_INSTALLED_OEM_INF, "not an installed driver package"},
        {ERROR_INF_IN_USE_BY_DEVICES, "in use by devices"},
        {static_cast<uint32_t>(E_ACCESSDENIED), "access denied"},
        {static_cast<uint32_t>(NETCFG_E_MAX_FILTER_LIMIT), "too many network filter drivers"},
        {static_cast<uint32_t>(NETCFG_E_NO_WRITE_LOCK), "the network configuration is locked by another program"},
        {static_cast<uint32_t>(E_INVALIDARG), "invalid component id"},
    };
    // A negative HRESULT widened to 64 bits would match no entry and print sixteen digits. For
    // example, -2147024891 becomes 0x80070005 here and finds the E_ACCESSDENIED text; a code
    // passed as an unsigned DWORD is already positive and stays as it is.
    const int64_t key = code < 0 ? static_cast<uint32_t>(code) : code;
    char number[32];
    std::snprintf(number, sizeof(number), "0x%" PRIx64, static_cast<uint64_t>(key));
    for (const REASON& reason : reasons) {
        if (reason.code == key)
            return std::string(reason.text) + " (" + number + ")";
    }
    return std::string("error ") + number;
}

// A damaged store file is named, so that it can be mended or removed.
void ReportFailure(const std::string& step, const std::string& subject, int64_t code) {
    // The store is asked only if there is one, so failures can be reported before
    // SetInstallerPlace.
    const std::string damaged = Place().store ? DriverStore().DamagedFile() : std::string();
    ReportFailure(step, subject, (damaged.empty() ? std::string() : damaged + "; ") + FailureReason(code));
}

void ReportFailure(const std::string& step, const std::string& subject, const std::string& reason) {
    NoteInstallFailure();
    std::fprintf(stderr, "ZvDriverInstall: %s failed: %s: %s\n", step.c_str(), subject.c_str(), reason.c_str());
    std::fflush(stderr);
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
        // An int, because EOF must stay distinct from every byte value. The rest of the line is
        // swallowed too, so extra typing does not answer the next notice.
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
