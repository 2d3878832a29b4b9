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

// QSettings never writes over a file it could not parse: the values given go to a fresh copy, so
// that an unreadable file is replaced and they persist.
void CIniStore::__StartAfresh() {
    const QString copy = m_settings->fileName();
    auto fresh = std::make_unique<QSettings>(copy + ".fresh", QSettings::IniFormat);
    for (const QString& key : m_settings->allKeys())
        fresh->setValue(key, m_settings->value(key));
    fresh->sync();
    m_settings.reset();
    QFile::remove(copy);
    QFile::rename(copy + ".fresh", copy);
    m_settings = std::make_unique<QSettings>(copy, QSettings::IniFormat);
}

bool CIniStore::Save() {
    m_settings->sync();
    if (m_copyFolder.isValid() && m_settings->status() == QSettings::FormatError)
        __StartAfresh();
    if (!m_copyFolder.isValid() || m_settings->status() != QSettings::NoError) {
        errno = EIO;
        return false;
    }
    // A user's first save makes the user's settings folder, as QSettings would.
    GenICam::Client::MakeFolders(NativePath(QFileInfo(m_path).absolutePath()));
    std::string bytes;
    return GenICam::Client::ReadRegularFile(NativePath(m_settings->fileName()), kLargestSettingsFile, false, bytes) && GenICam::Client::ReplaceFile(NativePath(m_path), bytes) == GenICam::Client::REPLACE_DONE;
}
