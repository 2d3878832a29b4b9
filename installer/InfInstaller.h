// Installs one INF: copies it into the store and applies it to the devices of its ids.
#pragma once

#include <string>
#include <vector>

#include "InfFileParser.h"

struct HWID_ITEM {
    std::string hardwareId;  // lower case
    int connected = 0;
    int absent = 0;
};

class CInfInstaller {
public:
    CInfInstaller(const std::string& fileName, const std::string& path);

    void CopyInfAndScanDevices();
    // Forces the driver onto connected devices and marks absent ones for reinstallation.
    int UpdateDevices(bool& rebootRequired);
    const std::string& OemInfName() const { return m_oemInfName; }
    const std::vector<HWID_ITEM>& Items() const { return m_items; }

private:
    void __ScanDevices();
    void __MarkAbsentDevices(const HWID_ITEM& item);

    CInfFileParser m_parser;
    std::string m_oemInfPath;
    std::string m_oemInfName;
    bool m_copied = false;
    std::vector<HWID_ITEM> m_items;
};
