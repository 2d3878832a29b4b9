#include "SetupBase.h"

#include "InstallerPlatform.h"

namespace {

std::string RepositoryFolder() {
    return GetWindowsFolder() + "/System32/DriverStore/FileRepository/";
}

}  // namespace

// Through the store, so that no stored INF is left pointing at a package that is gone.
void CSetupBase::CleanDriverStore(const std::string& prefix) {
    std::vector<std::string> paths;
    FindDriverStorePackages(prefix, paths);
    for (const std::string& path : paths) {
        const DWORD error = DriverStore().DeletePackage(path);
        if (error != 0)
            ReportFailure("remove driver package", path, error);
    }
}

void CSetupBase::FindDriverStorePackages(const std::string& prefix, std::vector<std::string>& paths) {
    if (!ZvDriverStore::IsPlainName(prefix))
        return;
    for (const std::string& name : ZvDriverStore::FindFiles(RepositoryFolder(), prefix + "*"))
        paths.push_back(RepositoryFolder() + name);
}
