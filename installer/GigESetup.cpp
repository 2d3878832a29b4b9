/*
 * Installs and removes the GigE filter driver: registry limit, INF files, driver store package and
 * network component. The constructor loads the folder, INF and component names on which every path
 * and call here is built. Install records the OEM INF name the store gave, and Uninstall and
 * CleanEarlierPackages later work from that record.
 */
#include "GigESetup.h"

#include <sys/stat.h>

#include "GigEInstaller.h"
#include "GigEUninstaller.h"
#include "InstallerPlatform.h"
#include "IntallInfIniFile.h"
#include "NetComponent.h"
#include "RegistryOperator.h"
#include "ResStringLoader.h"

namespace {

constexpr DWORD FILTER_LIMIT = 14;

bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

CGigESetup::CGigESetup() {
    LoadResString(101, m_folderName);
    LoadResString(102, m_infName);
    LoadResString(103, m_miniportInfName);
    LoadResString(104, m_componentId);
}

bool CGigESetup::IsFilterPresent() const {
    const std::string folder = GetModuleFolder() + m_folderName + "/";
    return Exists(folder + m_infName + ".inf") && Exists(folder + m_miniportInfName + ".inf");
}

void CGigESetup::__RaiseFilterLimit() const {
    const CRegistryOperator registry("SYSTEM\\CurrentControlSet\\Control\\Network");
    DWORD limit = 0;
    registry.ReadDword("MaxNumFilters", limit);
    // A limit of 8 becomes 14, while one of 20 stays as it is.
    if (limit < FILTER_LIMIT)
        registry.WriteDword("MaxNumFilters", FILTER_LIMIT);
}

// The store hands a freed name to the next package it takes: names of packages gone from it
// leave the record at once, so that no later removal takes another package under them.
void CGigESetup::CleanEarlierPackages() {
    // The store is cleaned first, so that the check below sees which INF files are still there;
    // only their names go back into the record.
    CleanDriverStore(m_infName);
    CIntallInfIniFile record(m_folderName);
    std::vector<std::string> names;
    record.TakeInfNames(names);
    const std::string inf = GetWindowsFolder() + "/inf/";
    for (const std::string& name : names) {
        if (Exists(inf + name))
            record.AddInfName(name);
    }
}

void CGigESetup::Install() {
    const std::string folder = GetModuleFolder() + m_folderName + "/";
    const std::string inf = GetWindowsFolder() + "/inf/";
    __RaiseFilterLimit();
    ConsoleLine("Try Install GigE Camera Filter Driver......");
    DriverStore().CopyFile(folder + m_miniportInfName + ".inf", inf + m_miniportInfName + ".inf", false);

    CIntallInfIniFile record(m_folderName);
    CGigEInstaller installer;
    // InstallDriver must run before the update below, because it sets the path that OemInfPath
    // returns.
    record.AddInfName(installer.InstallDriver(folder + m_infName + ".inf"));
    bool reboot = false;
    DriverStore().UpdateDriverForPlugAndPlayDevices(m_componentId, installer.OemInfPath(), reboot);

    const HRESULT result = InstallNetComponent(m_componentId.c_str());
    // Negative HRESULT values are failures; zero and positive ones are successes and show nothing.
    if (result < 0)
        ShowFilterInstallError(result);
}

void CGigESetup::Uninstall() {
    UninstallNetComponent(m_componentId.c_str());
    std::vector<std::string> names;
    CIntallInfIniFile(m_folderName).TakeInfNames(names);
    CGigEUninstaller().UninstallDriver(names);
    const std::string inf = GetWindowsFolder() + "/inf/";
    // Install copied the miniport INF straight into the inf folder without recording it, so it is
    // deleted by its own name, along with the PNF file of the same base name.
    DriverStore().DeleteFile(inf + m_miniportInfName + ".inf");
    DriverStore().DeleteFile(inf + m_miniportInfName + ".PNF");
    CleanDriverStore(m_infName);
}
