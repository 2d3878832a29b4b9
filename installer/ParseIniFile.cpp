#include "ParseIniFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "InstallerPlatform.h"
#include "os/FileUtil.h"
#include "os/Win32.h"
#include "os/ProfileString.h"

CParseIniFile::CParseIniFile(const std::string& fileName) : m_path(GetRecordFolder() + fileName) {
    struct stat info {};
    const bool present = ::stat(m_path.c_str(), &info) == 0;
    // An empty record in the root is what a cut carry-over of an earlier version left.
    if ((present && info.st_size > 0) || __CarryOver(fileName) || present || !m_usable)
        return;
    FILE* file = std::fopen(m_path.c_str(), "a");
    if (!file) {
        INSTALL_TRACE("CParseIniFile", "Create File %s Failed!", m_path.c_str());
        __ReportOnce("create install record", std::strerror(errno));
        return;
    }
    std::fclose(file);
}

// Earlier installs kept the record beside the program: its names and language go on counting.
// The copy replaces the root's record whole or not at all; while it cannot be made, the record
// reads as empty and takes no writes, and the sequences change nothing, so that the next run
// carries it over.
bool CParseIniFile::__CarryOver(const std::string& fileName) {
    std::string text;
    if (GetRecordFolder().empty() ||
        !GenICam::Client::ReadRegularFile(GetModuleFolder() + fileName, kLargestRecord, true, text) || text.empty())
        return false;
    if (GenICam::Client::ReplaceFile(m_path, text) == GenICam::Client::REPLACE_DONE)
        return true;
    const int error = errno;
    __ReportOnce("carry over install record",
                 error == ENOSPC || error == EDQUOT || error == EFBIG ? FailureReason(ZvOS::ERROR_DISK_FULL)
                                                                      : std::string(std::strerror(error)));
    m_usable = false;
    return false;
}

std::string CParseIniFile::ReadString(const std::string& section, const std::string& key,
                                      const std::string& defaultValue) const {
    if (!m_usable)
        return defaultValue;
    char value[260];
    ZvOS::GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(), value, sizeof(value),
                                   m_path.c_str());
    return value;
}

// A record that cannot be written is said, or a later uninstall would miss what this run did.
void CParseIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) const {
    if (!m_usable)
        return;
    if (ZvOS::WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), m_path.c_str()))
        return;
    const int error = errno;
    __ReportOnce("write install record",
                 error == EFBIG ? std::string("larger than the store reads") : GenICam::Client::FileErrorText(error));
}

// Every reader and writer of the record tries again; the run says each failure once.
void CParseIniFile::__ReportOnce(const std::string& step, const std::string& reason) const {
    static std::set<std::string> s_reported;
    if (s_reported.insert(step + '\n' + m_path).second)
        ReportFailure(step, m_path, reason);
    else
        NoteInstallFailure();
}
