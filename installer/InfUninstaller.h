// Removes the devices of one INF's hardware ids.
#pragma once

#include <string>
#include <vector>

#include "InfFileParser.h"
#include "UninstallBase.h"

class CInfUninstaller : public CUninstallBase {
public:
    // Reads the INF and collects the instance ids of its devices.
    CInfUninstaller(const std::string& fileName, const std::string& path);

    void RemoveDevices();
    bool RebootRequired() const { return m_rebootRequired; }
    const std::vector<std::string>& InstanceIds() const { return m_instanceIds; }

private:
    void __FindDevices(const std::string& hardwareId);

    CInfFileParser m_parser;
    std::vector<std::string> m_instanceIds;  // lower case
    bool m_rebootRequired = false;
};
