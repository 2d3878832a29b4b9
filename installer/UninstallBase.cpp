/*
 * Removes OEM INF copies from the driver store by name; a success goes to console and trace, a
 * failure to ReportFailure.
 */
#include "UninstallBase.h"

#include "InstallerPlatform.h"

void CUninstallBase::UninstallDriver(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const DWORD error = DriverStore().UninstallOemInf(name, ZvDriverStore::SUOI_FORCEDELETE);
        if (error == 0) {
            ConsoleLine("UinstallDriver %sSuccess!!!!!", name.c_str());
            INSTALL_TRACE("InfUninstaller", "SetupUninstallOEMInf asDesName = %s", name.c_str());
        } else {
            if (error == ZvDriverStore::ERROR_INF_IN_USE_BY_DEVICES)
                INSTALL_TRACE("InfUninstaller", "正在使用无法删除文件= %s", name.c_str());
            else if (error == ZvDriverStore::ERROR_NOT_AN_INSTALLED_OEM_INF)
                INSTALL_TRACE("InfUninstaller", "找不到指定的OEM INF文件: %s", name.c_str());
            // Reached for every error code, the two traced above included; those only add a more
            // specific trace line.
            ReportFailure("remove driver package", name, error);
        }
    }
}
