// Copies the filter INF into the store.
#pragma once

#include <string>

class CGigEInstaller {
public:
    virtual ~CGigEInstaller() = default;
    // The OEM INF name the store gave (empty when none); keeps the stored path.
    std::string InstallDriver(const std::string& path);
    const std::string& OemInfPath() const { return m_oemInfPath; }
    bool Copied() const { return m_copied; }

private:
    std::string m_oemInfPath;
    bool m_copied = false;
};
