/*
 * Reads a driver INF while the parser object is being constructed and keeps its class and hardware
 * ids. __Parse resolves the path, opens the file and reads [Version]. For each [Manufacturer] line
 * it then has __ModelsSection choose the models section for the architecture, and __ReadModels
 * collects the ids from it. Problems with the file go to ReportFailure and end the parsing, so a
 * caller sees them only as missing values.
 */
#include "InfFileParser.h"

#include <climits>
#include <cstdlib>

#include "InstallerPlatform.h"
#include "driverstore/InfReader.h"

namespace {

constexpr size_t FIELD_BUFFER = 260;
constexpr size_t DECORATION_BUFFER = 32;
const char* const UNIT = "InfFileParser";

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// "ntamd64" alone or with a version after a dot ("ntamd64.6.1").
bool IsAmd64Decoration(const std::string& decoration) {
    // The dot belongs to the compared prefix, so "ntamd64.6.1" matches and "ntamd64x" does not. A
    // shorter string simply compares unequal.
    return decoration == "ntamd64" || decoration.compare(0, 8, "ntamd64.") == 0;
}

bool HasLines(const ZvDriverStore::CInfReader& inf, const std::string& section) {
    return !section.empty() && inf.FindSection(section) != nullptr;
}

// The decorated section when the file has it, else the undecorated one.
std::string Compose(const ZvDriverStore::CInfReader& inf, const std::string& models, const std::string& decoration) {
    INSTALL_TRACE(UNIT, "OS String = %s", decoration.c_str());
    const std::string decorated = models + "." + decoration;
    // For "Acme" and "ntamd64.6.1" this looks for the section "Acme.ntamd64.6.1" and falls back to
    // "Acme". The fallback is not checked here; __Parse does that before reading it.
    return HasLines(inf, decorated) ? decorated : models;
}

}  // namespace

// The choice is made at compile time from the target's macros.
unsigned NativeProcessorArchitecture() {
#if defined(__x86_64__)
    return PROCESSOR_ARCHITECTURE_AMD64;
#elif defined(__i386__)
    return PROCESSOR_ARCHITECTURE_INTEL;
#elif defined(__ia64__)
    return PROCESSOR_ARCHITECTURE_IA64;
#else
    return PROCESSOR_ARCHITECTURE_OTHER;
#endif
}

CInfFileParser::CInfFileParser(const std::string& fileName, const std::string& path)
    : CInfFileParser(fileName, path, NativeProcessorArchitecture()) {}

CInfFileParser::CInfFileParser(const std::string& fileName, const std::string& path, unsigned architecture)
    : m_fileName(fileName), m_path(path) {
    __Parse(architecture);
}

void CInfFileParser::__Parse(unsigned architecture) {
    char full[PATH_MAX];
    // The length limit applies to the path as given and again after realpath, which resolves links
    // and fails when the file does not exist. Up to 259 characters pass.
    if (m_path.empty() || m_path.size() >= FIELD_BUFFER || !::realpath(m_path.c_str(), full) ||
        std::string(full).size() >= FIELD_BUFFER) {
        INSTALL_TRACE(UNIT, "not find file : %s", m_path.c_str());
        ReportFailure("read driver package", m_path, ZvOS::ERROR_FILE_NOT_FOUND);
        return;
    }
    ZvDriverStore::CInfReader inf;
    if (!inf.Open(full)) {
        INSTALL_TRACE(UNIT, "SetupOpenInfFile file : %s Failed!lastError = %d", m_path.c_str(), 0xE0000100);
        ReportFailure("read driver package", m_path, "no INF text (empty, binary, UTF-16 without byte-order mark, too large, or without a section)");
        return;
    }
    // __ReadVersion dereferences the result of FindSection without a test, so this check has to
    // come first.
    if (!HasLines(inf, "version")) {
        INSTALL_TRACE(UNIT, "not find Field [Version] in %s", m_path.c_str());
        ReportFailure("read driver package", m_path, "no [Version] section");
        return;
    }
    __ReadVersion(inf);
    const std::vector<ZvDriverStore::INF_LINE>* manufacturers = inf.FindSection("Manufacturer");
    // The class has been read by now and stays set although no ids follow.
    if (!manufacturers) {
        INSTALL_TRACE(UNIT, "not find Field [Manufacturer] in %s", m_path.c_str());
        ReportFailure("read driver package", m_path, "no [Manufacturer] section: it names no device");
        return;
    }
    for (const ZvDriverStore::INF_LINE& line : *manufacturers) {
        std::string section = __ModelsSection(inf, line, architecture);
        // Also catches the empty name that __ModelsSection returns when nothing matches. Only this
        // manufacturer line is skipped, and the check lets __ReadModels rely on the section being
        // there.
        if (!HasLines(inf, section)) {
            INSTALL_TRACE(UNIT, "找不到设备模块");
            continue;
        }
        __ReadModels(inf, section);
    }
}

void CInfFileParser::__ReadVersion(const ZvDriverStore::CInfReader& inf) {
    // The key is compared without regard to case. The loop does not stop at a match, so the last
    // readable Class line wins.
    for (const ZvDriverStore::INF_LINE& line : *inf.FindSection("version")) {
        std::string key, value;
        if (inf.GetStringField(line, 0, FIELD_BUFFER, key) && Lowered(key) == "class" &&
            inf.GetStringField(line, 1, FIELD_BUFFER, value))
            m_class = value;
    }
}

// In a line such as "%Maker% = Acme, NTx86, NTamd64", field 1 is the models name "Acme" and the
// fields from 2 on are decorations. For AMD64 the result is "Acme.ntamd64" if the file has that
// section, else "Acme".
std::string CInfFileParser::__ModelsSection(const ZvDriverStore::CInfReader& inf, const ZvDriverStore::INF_LINE& line,
                                            unsigned architecture) const {
    std::string models;
    if (!inf.GetStringField(line, 1, FIELD_BUFFER, models))
        return std::string();
    std::vector<std::string> decorations;
    std::string decoration;
    // Reads at most four decorations and stops at the first field that cannot be read.
    // Lower-casing lets the searches below use lower-case patterns.
    for (size_t field = 2; field <= 5 && inf.GetStringField(line, field, DECORATION_BUFFER, decoration); ++field)
        decorations.push_back(Lowered(decoration));
    INSTALL_TRACE(UNIT, "siSysInfo.wProcessorArchitecture = %u", architecture);

    // Each line starts afresh, so a line without a matching decoration reads nothing of
    // the line before it.
    std::string section;
    // The first fitting decoration in file order wins, with no comparison of versions. An
    // architecture other than these three fits none.
    for (const std::string& candidate : decorations) {
        if (architecture == PROCESSOR_ARCHITECTURE_AMD64 ? IsAmd64Decoration(candidate)
            : architecture == PROCESSOR_ARCHITECTURE_IA64 ? Contains(candidate, "ntia64")
            : architecture == PROCESSOR_ARCHITECTURE_INTEL ? Contains(candidate, "ntx86")
                                                           : false) {
            section = Compose(inf, models, candidate);
            break;
        }
    }
    if (architecture == PROCESSOR_ARCHITECTURE_IA64)
        INSTALL_TRACE(UNIT, "IA64 System");
    const std::string lowered = Lowered(section);
    if (!Contains(lowered, ".ntx86") && !Contains(lowered, ".ntia64") && !Contains(lowered, ".ntamd64")) {
        INSTALL_TRACE(UNIT, "Not Find System");
        for (const std::string& candidate : decorations) {
            if (Contains(candidate, ".nt")) {
                section = Compose(inf, models, candidate);
                break;
            }
        }
    }
    return section;
}

void CInfFileParser::__ReadModels(const ZvDriverStore::CInfReader& inf, const std::string& section) {
    // The section must exist, since the pointer is not tested. In "%Name% = Install,
    // USB\VID_1234&PID_5678" field 2 is the hardware id; later fields are not read.
    for (const ZvDriverStore::INF_LINE& line : *inf.FindSection(section)) {
        std::string id;
        if (inf.GetStringField(line, 2, FIELD_BUFFER, id) && !id.empty())
            m_hardwareIds.push_back(Lowered(id));
    }
}
