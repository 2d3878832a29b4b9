/*
 * Turns the INF files of one folder into driver installs and removals. SearchInfFiles fills the
 * item list that installing, uninstalling and file clean-up walk, so it has to run before them.
 * Install records the OEM name of each package under the folder name, and Uninstall takes those
 * names back to remove the packages.
 */
#include "Setup.h"

#include "InfInstaller.h"
#include "InfUninstaller.h"
#include "InstallerPlatform.h"
#include "IntallInfIniFile.h"

CSetup::CSetup(const std::string& folderName) : m_folderName(folderName) {}

void CSetup::SearchInfFiles(const std::string& folderName) {
    // Cleared first, so a second search replaces the list instead of doubling it.
    m_items.clear();
    const std::string folder = GetModuleFolder() + folderName;
    for (const std::string& name : ZvDriverStore::FindFiles(folder, "*.inf"))
        m_items.push_back(INF_FILE_ITEM{folder + "/" + name, name});
    if (m_items.empty())
        INSTALL_TRACE("setup", "Path:%s,not find driver file!", folder.c_str());
}

void CSetup::Install() {
    CIntallInfIniFile record(m_folderName);
    for (const INF_FILE_ITEM& item : m_items) {
        ConsoleLine("Try Install %s Driver......", m_folderName.c_str());
        CInfInstaller installer(item.fileName, item.path);
        installer.CopyInfAndScanDevices();
        bool reboot = false;
        installer.UpdateDevices(reboot);
        // The local flag starts false for each INF, so the member accumulates: one package that
        // needs a restart keeps it set.
        m_rebootRequired = m_rebootRequired || reboot;
        record.AddInfName(installer.OemInfName());
    }
}

void CSetup::Uninstall() {
    bool reboot = false;
    for (const INF_FILE_ITEM& item : m_items) {
        CInfUninstaller uninstaller(item.fileName, item.path);
        uninstaller.RemoveDevices();
        reboot = reboot || uninstaller.RebootRequired();
    }
    std::vector<std::string> names;
    CIntallInfIniFile(m_folderName).TakeInfNames(names);
    CUninstallBase().UninstallDriver(names);
    m_rebootRequired = m_rebootRequired || reboot;
}

void CSetup::DeleteDriverFiles() {
    const std::string drivers = GetWindowsFolder() + "/System32/drivers/";
    for (const INF_FILE_ITEM& item : m_items) {
        // Cut at the first dot: "zvusbcam.inf" gives "zvusbcam", hence zvusbcam.sys and
        // Msft_Kernel_zvusbcam_01009.Wdf.
        const std::string base = item.fileName.substr(0, item.fileName.find('.'));
        DriverStore().DeleteFile(drivers + base + ".sys");
        DriverStore().DeleteFile(drivers + "Msft_Kernel_" + base + "_01009.Wdf");
        // The package's folder keeps its INF's name: found so even when the record lost it.
        CleanDriverStore(item.fileName + "_");
    }
    CleanDriverStore(m_folderName);
}
