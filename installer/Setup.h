// The camera driver packages of one driver folder beside the installer.
#pragma once

#include <string>
#include <vector>

#include "SetupBase.h"

struct INF_FILE_ITEM {
    std::string path;
    std::string fileName;
};

class CSetup : public CSetupBase {
public:
    explicit CSetup(const std::string& folderName);

    void SearchInfFiles(const std::string& folderName);
    void Install() override;
    void Uninstall() override;
    // Deletes the driver files the packages left, then their driver-store folders.
    void DeleteDriverFiles();
    const std::vector<INF_FILE_ITEM>& Items() const { return m_items; }

private:
    std::string m_folderName;
    std::vector<INF_FILE_ITEM> m_items;
};
