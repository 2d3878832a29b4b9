// The GigE network filter driver package: the filter limit, the INF copies, the network
// component and the clean-up on removal.
#pragma once

#include <string>

#include "SetupBase.h"

class CGigESetup : public CSetupBase {
public:
    CGigESetup();
    ~CGigESetup() override = default;

    // Both filter INF files are in the filter folder.
    bool IsFilterPresent() const;
    // Removes the filter packages an earlier install left in the store, and their names from the record.
    void CleanEarlierPackages();
    void Install() override;
    void Uninstall() override;
    const std::string& InfBaseName() const { return m_infName; }

private:
    // MaxNumFilters is raised to the filters this package needs, never lowered.
    void __RaiseFilterLimit() const;

    std::string m_folderName;
    std::string m_infName;
    std::string m_miniportInfName;
    std::string m_componentId;
};
