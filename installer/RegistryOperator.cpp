/*
 * Reads and writes DWORD values of one key through the driver store, reporting failures for the
 * run.
 */
#include "RegistryOperator.h"

#include "InstallerPlatform.h"

bool CRegistryOperator::ReadDword(const std::string& name, DWORD& value) const {
    const DWORD error = DriverStore().ReadDword(m_keyPath, name, value);
    // A missing value is an ordinary answer: it returns false without a report. Other errors also
    // mark the run as failed, so an install would be undone.
    if (error != 0 && error != ZvOS::ERROR_FILE_NOT_FOUND) {
        INSTALL_TRACE("RegistryOperator", "RegOpenKeyEx Failed");
        ReportFailure("read registry value " + name, m_keyPath, error);
    }
    return error == 0;
}

bool CRegistryOperator::WriteDword(const std::string& name, DWORD value) const {
    const DWORD error = DriverStore().WriteDword(m_keyPath, name, value);
    if (error == 0)
        return true;
    INSTALL_TRACE("RegistryOperator", "RegSetValueEx Failed");
    ReportFailure("write registry value " + name, m_keyPath, error);
    return false;
}
