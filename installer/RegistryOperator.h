// DWORD values of one key below HKEY_LOCAL_MACHINE.
#pragma once

#include <string>

#include "os/Win32.h"

class CRegistryOperator {
public:
    explicit CRegistryOperator(const std::string& keyPath) : m_keyPath(keyPath) {}
    virtual ~CRegistryOperator() = default;

    // False when the value is missing or unreadable; the value is then unchanged.
    bool ReadDword(const std::string& name, DWORD& value) const;
    bool WriteDword(const std::string& name, DWORD value) const;

private:
    std::string m_keyPath;
};
