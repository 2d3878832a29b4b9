// Base of the per-folder driver setup and the GigE filter setup: the reboot flag and the
// driver-store clean-up they share.
#pragma once

#include <string>
#include <vector>

class CSetupBase {
public:
    virtual ~CSetupBase() = default;

    virtual void Install() = 0;
    virtual void Uninstall() = 0;
    virtual bool GetStatus() const { return m_rebootRequired; }
    // Removes every driver-store package whose folder name begins with the prefix.
    virtual void CleanDriverStore(const std::string& prefix);
    virtual void FindDriverStorePackages(const std::string& prefix, std::vector<std::string>& paths);

protected:
    bool m_rebootRequired = false;
};
