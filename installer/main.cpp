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

// ZV_DRIVER_ROOT, or the folder "driverroot" beside the program, made on first use; why not where
// it cannot be made (an ordinary user may not write beside an installed program).
std::string DriverRoot(const std::string& moduleFolder, std::string& reason) {
    const char* root = std::getenv("ZV_DRIVER_ROOT");
    if (root)
        return root;
    const std::string folder = moduleFolder + "driverroot";
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        reason = std::string("cannot be made: ") + std::strerror(errno);
    return folder;
}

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
    std::string reason;
    const std::string root = DriverRoot(moduleFolder, reason);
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
