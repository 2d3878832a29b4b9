// Guard of one install run: remembers what the store and the record held before the run and,
// unless dismissed, puts back what the run changed, in the reverse order of the install, so a
// failed run leaves the machine as it found it.
#pragma once

#include <map>
#include <set>
#include <string>

#include "driverstore/DriverStore.h"

class CInstallUndo {
public:
    explicit CInstallUndo(const std::string& componentId);
    ~CInstallUndo();
    CInstallUndo(const CInstallUndo&) = delete;
    CInstallUndo& operator=(const CInstallUndo&) = delete;

    void Dismiss() { m_armed = false; }

private:
    struct RECORD_FILE {
        bool exists = false;
        std::string bytes;
    };

    void __Undo() const;
    void __RemoveComponent() const;
    void __RestoreDevices() const;
    void __RemoveNewFiles(const std::string& folder, const std::set<std::string>& before) const;
    void __RemoveNewPackages() const;
    void __RestoreFilterLimit() const;
    void __RestoreRecord() const;

    std::string m_componentId;
    bool m_componentPresent;
    std::map<std::string, ZvDriverStore::DEVICE_RECORD> m_devices;
    std::set<std::string> m_infFiles;
    std::set<std::string> m_driverFiles;
    bool m_hasFilterLimit;
    DWORD m_filterLimit = 0;
    RECORD_FILE m_record;
    bool m_armed = true;
};
