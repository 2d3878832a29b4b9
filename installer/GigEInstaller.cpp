/*
 * Copies one INF into the driver store and remembers the stored path and whether the copy counts
 * as done.
 */
#include "GigEInstaller.h"

#include "InstallerPlatform.h"

std::string CGigEInstaller::InstallDriver(const std::string& path) {
    std::string destination, name;
    const DWORD error = DriverStore().CopyOemInf(path, 0, destination, name);
    // A package already in the store counts as copied and is not reported.
    m_copied = error == 0 || error == ZvOS::ERROR_FILE_EXISTS;
    if (!m_copied) {
        INSTALL_TRACE("GigEInstaller", "CGigEInstaller::InstallDriver SetupCopyOEMInf Failed, Get Last Error = %d",
                      static_cast<int>(error));
        ReportFailure("copy driver package", path, error);
    }
    m_oemInfPath = destination;
    return name;
}
