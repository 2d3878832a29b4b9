// The installer's record file in the driver root, carried over from beside the program where
// an earlier install kept it (also over an empty record), else created empty when missing.
#pragma once

#include <string>

class CParseIniFile {
public:
    explicit CParseIniFile(const std::string& fileName);
    virtual ~CParseIniFile() = default;

    const std::string& Path() const { return m_path; }
    // False when a record beside the program could not be carried over (reported then).
    bool IsUsable() const { return m_usable; }
    // The value (260-character buffer), or the default when missing.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    void WriteString(const std::string& section, const std::string& key, const std::string& value) const;

private:
    bool __CarryOver(const std::string& fileName);
    void __ReportOnce(const std::string& step, const std::string& reason) const;

    // A record is a few hundred bytes; anything near this is not one.
    static constexpr size_t kLargestRecord = size_t{1} << 20;
    std::string m_path;
    bool m_usable = true;  // false while a record beside the program could not be carried over
};
