// ZvDriverInstall: installs (no argument, or i...) or removes (u...) the camera driver
// packages beside it and the GigE filter driver. Exit code 0 when every step succeeded,
// 1 when a step failed (an install is then undone) or the driver root cannot be used,
// 2 for an invalid argument.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "InstallSequences.h"
#include "InstallUndo.h"
#include "InstallerPlatform.h"
#include "os/Win32.h"

namespace {

std::string ProgramFolder() {
    char path[4096];
    const DWORD length = ZvOS::GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder(path, length < sizeof(path) ? length : 0);
    return folder.substr(0, folder.rfind('/') + 1);
}

// The folder "driverroot" beside the program, made on first use, goes again when the run leaves it
// empty (nothing to install on Linux): the suite's folder then stays as it was installed.
class CDriverRootBeside {
public:
    explicit CDriverRootBeside(const std::string& moduleFolder) : m_folder(moduleFolder + "driverroot") {
        m_made = ::mkdir(m_folder.c_str(), 0755) == 0;
        if (!m_made && errno != EEXIST)
            m_reason = std::string("cannot be made: ") + std::strerror(errno);
    }
    ~CDriverRootBeside() {
        if (m_made)
            ::rmdir(m_folder.c_str());
    }
    CDriverRootBeside(const CDriverRootBeside&) = delete;
    CDriverRootBeside& operator=(const CDriverRootBeside&) = delete;

    const std::string& Folder() const { return m_folder; }
    // Why the folder cannot be used (an ordinary user may not write beside an installed program).
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_folder;
    std::string m_reason;
    bool m_made = false;
};

}  // namespace

int main(int argc, char** argv) {
    // A reader that stops early (| head) must not end a run half way: the store is changed to
    // the end, and only the lines go unread.
    std::signal(SIGPIPE, SIG_IGN);
    const char action = argc > 1 ? argv[1][0] : '\0';
    if (argc > 1 && action != 'i' && action != 'u') {
        ConsoleLine("Param is invalid!");
        return 2;
    }
    const std::string moduleFolder = ProgramFolder();
    const char* chosenRoot = std::getenv("ZV_DRIVER_ROOT");
    std::unique_ptr<CDriverRootBeside> beside;
    if (!chosenRoot)
        beside.reset(new CDriverRootBeside(moduleFolder));
    const std::string root = chosenRoot ? chosenRoot : beside->Folder();
    std::string reason = beside ? beside->Reason() : std::string();
    std::unique_ptr<ZvDriverStore::IDriverStore> store;
    if (reason.empty())
        store = ZvDriverStore::OpenFolderDriverStore(root, reason);
    if (!store) {
        std::fprintf(stderr, "ZvDriverInstall: driver root '%s' %s\n", root.c_str(), reason.c_str());
        return 1;
    }
    SetInstallerPlace(moduleFolder, store.get());
    // An uninstall would otherwise leave its lock, its notes and an empty record where it changes nothing.
    if (action == 'u' && NothingToUninstall()) {
        ConsoleLine("Nothing to uninstall: the driver root '%s' holds no install", root.c_str());
        return 0;
    }
    if (!UndoInterruptedRun())
        return 1;
    if (action == 'u') {
        UninstallDrivers();
        // Its last line would otherwise be a package's success.
        if (InstallFailed())
            ConsoleLine("Uninstall failed: what could not be removed is named on standard error");
    } else {
        InstallDrivers(action == 'i');
    }
    return InstallFailed() ? 1 : 0;
}
