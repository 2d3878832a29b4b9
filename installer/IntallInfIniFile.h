// The OEM INF names recorded for one driver folder: keys "0", "1", ... of its section,
// an unbroken run from "0"; an empty value marks a free key.
#pragma once

#include <string>
#include <vector>

#include "ParseIniFile.h"

class CIntallInfIniFile {
public:
    explicit CIntallInfIniFile(const std::string& section);
    virtual ~CIntallInfIniFile() = default;

    // Records the name in the first free key, unless it is recorded already.
    void AddInfName(const std::string& name);
    // Appends the recorded names in key order and empties their keys.
    void TakeInfNames(std::vector<std::string>& names);

private:
    CParseIniFile m_file;
    std::string m_section;
};
