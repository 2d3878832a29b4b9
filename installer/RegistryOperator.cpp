#include "RegistryOperator.h"

#include "InstallerPlatform.h"

bool CRegistryOperator::ReadDword(const std::string& name, DWORD& value) const {
    const DWORD error = DriverStore().ReadDword(m_keyPath, name, value);
    if (error != 0 && error != ZvOS::ERROR_FILE_NOT_FOUND)
        INSTALL_FAIL("RegistryOperator", "RegOpenKeyEx Failed");
    return error == 0;
}

bool CRegistryOperator::WriteDword(const std::string& name, DWORD value) const {
    if (DriverStore().WriteDword(m_keyPath, name, value) == 0)
        return true;
    INSTALL_FAIL("RegistryOperator", "RegSetValueEx Failed");
    return false;
}
