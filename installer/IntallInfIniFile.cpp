/*
 * Keeps a set of names as a numbered list in the record. With "0" and "1" taken, a new name goes
 * to "2", while a repeated one ends the search at its own key. An unusable record reads as empty,
 * so both loops stop at "0".
 */
#include "IntallInfIniFile.h"

CIntallInfIniFile::CIntallInfIniFile(const std::string& section) : m_file("InstallConfig.ini"), m_section(section) {}

void CIntallInfIniFile::AddInfName(const std::string& name) {
    for (int key = 0;; ++key) {
        const std::string value = m_file.ReadString(m_section, std::to_string(key), "");
        if (value.empty()) {
            m_file.WriteString(m_section, std::to_string(key), name);
            return;
        }
        if (value == name)
            return;
    }
}

void CIntallInfIniFile::TakeInfNames(std::vector<std::string>& names) {
    for (int key = 0;; ++key) {
        const std::string value = m_file.ReadString(m_section, std::to_string(key), "");
        if (value.empty())
            return;
        names.push_back(value);
        m_file.WriteString(m_section, std::to_string(key), "");
    }
}
