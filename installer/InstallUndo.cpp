#include "InstallUndo.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "InstallerPlatform.h"

namespace {

const char* const NETWORK_KEY = "SYSTEM\\CurrentControlSet\\Control\\Network";
const char* const FILTER_LIMIT = "MaxNumFilters";
const char* const RECORD_NAME = "InstallConfig.ini";

std::string InfFolder() {
    return GetWindowsFolder() + "/inf";
}

std::string DriversFolder() {
    return GetWindowsFolder() + "/System32/drivers";
}

std::set<std::string> NamesIn(const std::string& folder) {
    const std::vector<std::string> names = ZvDriverStore::FindFiles(folder, "*");
    return std::set<std::string>(names.begin(), names.end());
}

bool IsOemInf(const std::string& name) {
    const std::string lower = Lowered(name);
    return lower.size() > 7 && lower.compare(0, 3, "oem") == 0 && lower.compare(lower.size() - 4, 4, ".inf") == 0;
}

// The bytes replace the file through a new file beside it, never through what the name points at.
void ReplaceFile(const std::string& path, const std::string& bytes) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(&temporary[0]);
    if (fd < 0)
        return;
    bool written = true;
    for (size_t done = 0; written && done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        written = put > 0;
        done += written ? static_cast<size_t>(put) : 0;
    }
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0)
        ::unlink(temporary.c_str());
}

}  // namespace

CInstallUndo::CInstallUndo(const std::string& componentId)
    : m_componentId(componentId),
      m_componentPresent(DriverStore().HasNetComponent(componentId)),
      m_infFiles(NamesIn(InfFolder())),
      m_driverFiles(NamesIn(DriversFolder())),
      m_hasFilterLimit(DriverStore().ReadDword(NETWORK_KEY, FILTER_LIMIT, m_filterLimit) == 0) {
    for (const ZvDriverStore::DEVICE_RECORD& device : DriverStore().EnumerateDevices())
        m_devices.emplace(device.instanceId, device);
    std::ifstream record(GetRecordFolder() + RECORD_NAME, std::ios::binary);
    m_record.exists = record.is_open();
    std::ostringstream bytes;
    bytes << record.rdbuf();
    m_record.bytes = bytes.str();
}

CInstallUndo::~CInstallUndo() {
    if (!m_armed)
        return;
    try {
        __Undo();
    } catch (...) {
        // An undo that cannot finish leaves what it could not put back.
    }
}

void CInstallUndo::__Undo() const {
    __RemoveComponent();
    __RestoreDevices();
    __RemoveNewFiles(DriversFolder(), m_driverFiles);
    __RemoveNewPackages();
    __RestoreFilterLimit();
    __RestoreRecord();
    std::fprintf(stderr, "ZvDriverInstall: install failed; what this run had changed was undone\n");
}

void CInstallUndo::__RemoveComponent() const {
    if (m_componentPresent || !DriverStore().HasNetComponent(m_componentId))
        return;
    const std::unique_ptr<ZvDriverStore::INetCfgLock> lock = DriverStore().NetCfgLock();
    std::string holder;
    if (lock->Acquire(15000, "ZvDriverInstall undo", holder) == ZvDriverStore::S_OK)
        DriverStore().RemoveNetComponent(m_componentId);
}

void CInstallUndo::__RestoreDevices() const {
    for (const ZvDriverStore::DEVICE_RECORD& now : DriverStore().EnumerateDevices()) {
        const auto before = m_devices.find(now.instanceId);
        if (before == m_devices.end())
            continue;
        if (now.driver != before->second.driver)
            DriverStore().SetDeviceDriver(now.instanceId, before->second.driver);
        if (now.configFlags != before->second.configFlags)
            DriverStore().SetConfigFlags(now.instanceId, before->second.configFlags);
    }
}

void CInstallUndo::__RemoveNewFiles(const std::string& folder, const std::set<std::string>& before) const {
    for (const std::string& name : NamesIn(folder)) {
        if (!before.count(name) && !IsOemInf(name))
            DriverStore().DeleteFile(folder + "/" + name);
    }
}

// A stored INF leaves with its package folder, its precompiled record and its device rules.
void CInstallUndo::__RemoveNewPackages() const {
    for (const std::string& name : NamesIn(InfFolder())) {
        if (!m_infFiles.count(name) && IsOemInf(name))
            DriverStore().UninstallOemInf(name, ZvDriverStore::SUOI_FORCEDELETE);
    }
    __RemoveNewFiles(InfFolder(), m_infFiles);
}

void CInstallUndo::__RestoreFilterLimit() const {
    DWORD now = 0;
    if (DriverStore().ReadDword(NETWORK_KEY, FILTER_LIMIT, now) != 0)
        return;
    if (!m_hasFilterLimit)
        DriverStore().DeleteValue(NETWORK_KEY, FILTER_LIMIT);
    else if (now != m_filterLimit)
        DriverStore().WriteDword(NETWORK_KEY, FILTER_LIMIT, m_filterLimit);
}

void CInstallUndo::__RestoreRecord() const {
    const std::string path = GetRecordFolder() + RECORD_NAME;
    if (!m_record.exists) {
        ::unlink(path.c_str());
        return;
    }
    ReplaceFile(path, m_record.bytes);
}
