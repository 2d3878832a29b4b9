#include "SetupBase.h"

#include "InstallerPlatform.h"

namespace {

std::string RepositoryFolder() {
    return GetWindowsFolder() + "/System32/DriverStore/FileRepository/";
}

}  // namespace

void CSetupBase::CleanDriverStore(const std::string& prefix) {
    std::vector<std::string> paths;
    FindDriverStorePackages(prefix, paths);
    for (const std::string& path : paths)
        RemoveFolder(path);
}

void CSetupBase::FindDriverStorePackages(const std::string& prefix, std::vector<std::string>& paths) {
    if (!ZvDriverStore::IsPlainName(prefix))
        return;
    for (const std::string& name : ZvDriverStore::FindFiles(RepositoryFolder(), prefix + "*"))
        paths.push_back(RepositoryFolder() + name);
}

bool RemoveFolder(const std::string& path) {
    for (const std::string& name : ZvDriverStore::FindFiles(path, "*"))
        DriverStore().DeleteFile(path + "/" + name);
    return DriverStore().RemoveDirectory(path);
}
