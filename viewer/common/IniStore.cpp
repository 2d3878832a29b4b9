#include "common/IniStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "os/FileUtil.h"

namespace {

constexpr size_t kLargestSettingsFile = 1 << 20;
const char* const kCopyPrefix = "ZorvinView-settings-";
const char* const kOwnerFile = "owner";

std::string NativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A copy folder of this user's whose lock nobody holds: its store's process is gone.
void ClearIfStranded(const QString& folder) {
    struct stat info {};
    if (::lstat(NativePath(folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return;
    const int fd = ::open(NativePath(folder + "/" + kOwnerFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;  // a store that has not locked it yet
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        QDir(folder).removeRecursively();
    ::close(fd);
}

// Once a process: the copies that killed processes left in the temporary folder go first.
QString CopyFolderTemplate() {
    static std::once_flag s_cleared;
    const QString temporary = QDir::tempPath();
    std::call_once(s_cleared, [&] {
        for (const QString& name : QDir(temporary).entryList({QString(kCopyPrefix) + "??????"}, QDir::Dirs))
            ClearIfStranded(temporary + "/" + name);
    });
    return temporary + "/" + kCopyPrefix + "XXXXXX";
}

}  // namespace

// Locked under a name of its own first, so that no sweep finds the lock before it is held.
CIniStore::COwnerLock::COwnerLock(const QString& folder) {
    if (folder.isEmpty())
        return;
    const std::string locking = NativePath(folder + "/" + kOwnerFile + ".new");
    m_fd = ::open(locking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const std::string locked = NativePath(folder + "/" + kOwnerFile);
    if (m_fd >= 0 && (::flock(m_fd, LOCK_EX) != 0 || std::rename(locking.c_str(), locked.c_str()) != 0)) {
        ::close(m_fd);
        m_fd = -1;
    }
}

CIniStore::COwnerLock::~COwnerLock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

CIniStore::CIniStore(const QString& path)
    : m_path(path),
      m_copyFolder(CopyFolderTemplate()),
      m_owner(m_copyFolder.isValid() ? m_copyFolder.path() : QString()) {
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
