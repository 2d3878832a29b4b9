#include "common/IniStore.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <string>

#include "os/FileUtil.h"

namespace {

constexpr size_t kLargestSettingsFile = 1 << 20;

std::string NativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

CIniStore::CIniStore(const QString& path) : m_path(path) {
    const QString copy = m_copyFolder.filePath("settings.ini");
    std::string bytes;
    if (m_copyFolder.isValid() && GenICam::Client::ReadRegularFile(NativePath(path), kLargestSettingsFile, true, bytes))
        GenICam::Client::ReplaceFile(NativePath(copy), bytes);
    m_settings = std::make_unique<QSettings>(copy, QSettings::IniFormat);
}

bool CIniStore::Save() {
    m_settings->sync();
    if (!m_copyFolder.isValid() || m_settings->status() != QSettings::NoError) {
        errno = EIO;
        return false;
    }
    // A user's first save makes the user's settings folder, as QSettings would.
    GenICam::Client::MakeFolders(NativePath(QFileInfo(m_path).absolutePath()));
    std::string bytes;
    return GenICam::Client::ReadRegularFile(NativePath(m_settings->fileName()), kLargestSettingsFile, false, bytes) && GenICam::Client::ReplaceFile(NativePath(m_path), bytes) == GenICam::Client::REPLACE_DONE;
}
