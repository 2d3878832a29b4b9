// The installer's record file in the driver root, carried over from beside the program where
// an earlier install kept it, else created empty when missing.
#pragma once

#include <string>

class CParseIniFile {
public:
    explicit CParseIniFile(const std::string& fileName);
    virtual ~CParseIniFile() = default;

    const std::string& Path() const { return m_path; }
    // The value (260-character buffer), or the default when missing.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    void WriteString(const std::string& section, const std::string& key, const std::string& value) const;

private:
    bool __CarryOver(const std::string& fileName) const;

    std::string m_path;
};
