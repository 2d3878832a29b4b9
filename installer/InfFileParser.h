// Reads one driver INF: its [Version] Class value and the hardware ids of the models that
// apply to this processor architecture, in file order, lower-cased, duplicates kept.
#pragma once

#include <string>
#include <vector>

namespace ZvDriverStore {
class CInfReader;
struct INF_LINE;
}

enum : unsigned {
    PROCESSOR_ARCHITECTURE_INTEL = 0,
    PROCESSOR_ARCHITECTURE_IA64 = 6,
    PROCESSOR_ARCHITECTURE_AMD64 = 9,
    PROCESSOR_ARCHITECTURE_OTHER = 0xFFFF,
};

// The architecture code of the running system.
unsigned NativeProcessorArchitecture();

class CInfFileParser {
public:
    // Reads the file at once, for the running system's architecture.
    CInfFileParser(const std::string& fileName, const std::string& path);
    CInfFileParser(const std::string& fileName, const std::string& path, unsigned architecture);
    virtual ~CInfFileParser() = default;

    const std::string& FileName() const { return m_fileName; }
    const std::string& Path() const { return m_path; }
    const std::string& ClassName() const { return m_class; }
    const std::vector<std::string>& HardwareIds() const { return m_hardwareIds; }

private:
    void __Parse(unsigned architecture);
    void __ReadVersion(const ZvDriverStore::CInfReader& inf);
    // The models section a [Manufacturer] line names for the architecture; empty when none.
    std::string __ModelsSection(const ZvDriverStore::CInfReader& inf, const ZvDriverStore::INF_LINE& line,
                                unsigned architecture) const;
    void __ReadModels(const ZvDriverStore::CInfReader& inf, const std::string& section);

    std::string m_fileName;
    std::string m_path;
    std::string m_class;
    std::vector<std::string> m_hardwareIds;
};
