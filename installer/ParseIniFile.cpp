#include "ParseIniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "InstallerPlatform.h"
#include "os/ProfileString.h"

CParseIniFile::CParseIniFile(const std::string& fileName) : m_path(GetRecordFolder() + fileName) {
    struct stat info {};
    if (::stat(m_path.c_str(), &info) == 0 || __CarryOver(fileName))
        return;
    FILE* file = std::fopen(m_path.c_str(), "a");
    if (!file) {
        INSTALL_TRACE("CParseIniFile", "Create File %s Failed!", m_path.c_str());
        ReportFailure("create install record", m_path, std::strerror(errno));
        return;
    }
    std::fclose(file);
}

// Earlier installs kept the record beside the program: its names and language go on counting.
bool CParseIniFile::__CarryOver(const std::string& fileName) const {
    std::ifstream beside(GetModuleFolder() + fileName, std::ios::binary);
    if (GetRecordFolder().empty() || !beside.is_open())
        return false;
    std::ostringstream bytes;
    bytes << beside.rdbuf();
    const std::string text = bytes.str();
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (::close(fd) == 0 && written)
        return true;
    ::unlink(m_path.c_str());
    return false;
}

std::string CParseIniFile::ReadString(const std::string& section, const std::string& key,
                                      const std::string& defaultValue) const {
    char value[260];
    ZvOS::GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultValue.c_str(), value, sizeof(value),
                                   m_path.c_str());
    return value;
}

void CParseIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) const {
    ZvOS::WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), m_path.c_str());
}
