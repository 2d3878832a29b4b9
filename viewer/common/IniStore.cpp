#include "common/IniStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "os/FileUtil.h"

namespace {

constexpr size_t kLargestSettingsFile = 1 << 20;
const char* const kCopyPrefix = "ZorvinView-settings-";
constexpr size_t kCopyNameTail = 6;
const char* const kOwnerFile = "owner";

std::string NativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

bool IsCopyName(const std::string& name) {
    const std::string prefix = kCopyPrefix;
    return name.size() == prefix.size() + kCopyNameTail && name.compare(0, prefix.size(), prefix) == 0;
}

// Calls visit with every name in the folder but "." and "..".
template <typename VISIT>
void ForEachName(int folder, VISIT visit) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            visit(entry->d_name);
    ::closedir(listing);
}

// The folder's own files go one by one through its descriptor, then the folder itself, by its
// name only while that name is still the folder: a link swapped in for it is never walked.
void RemoveCopyFolder(int parent, const std::string& name, int folder) {
    ForEachName(folder, [folder](const char* entry) { ::unlinkat(folder, entry, 0); });
    struct stat held {};
    struct stat named {};
    if (::fstat(folder, &held) == 0 && ::fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// A copy folder of this user's whose lock nobody holds: its store's process is gone.
void ClearIfStranded(int parent, const std::string& name) {
    const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    struct stat info {};
    const int owner = ::fstat(folder, &info) == 0 && info.st_uid == ::geteuid()
                          ? ::openat(folder, kOwnerFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                          : -1;  // no owner file: a store that has not locked it yet
    if (owner >= 0 && ::flock(owner, LOCK_EX | LOCK_NB) == 0)
        RemoveCopyFolder(parent, name, folder);
    if (owner >= 0)
        ::close(owner);
    ::close(folder);
}

// Once a process: the copies that killed processes left in the temporary folder go first.
void ClearStrandedOnce(int parent) {
    static std::once_flag s_cleared;
    std::call_once(s_cleared, [parent] {
        ForEachName(parent, [parent](const char* entry) {
            if (IsCopyName(entry))
                ClearIfStranded(parent, entry);
        });
    });
}

// The temporary folder, held open. A privileged program takes it only where no other user could
// swap what it makes there (else root's /tmp), since its copies are removed as root.
int OpenTemporaryFolder(QString& path) {
    path = QDir::tempPath();
    if (!GenICam::Client::RunsPrivileged())
        return ::open(NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QString& candidate : {path, QStringLiteral("/tmp")}) {
        const int folder = GenICam::Client::OpenTrustedFolder(NativePath(candidate));
        if (folder >= 0) {
            path = candidate;
            return folder;
        }
    }
    return -1;
}

// A new folder of this user's that nobody else may enter; -1 when none could be made.
int MakeCopyFolder(int parent, std::string& name) {
    const char* const letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 64; ++attempt) {
        name = kCopyPrefix;
        for (size_t i = 0; i < kCopyNameTail; ++i)
            name += letters[QRandomGenerator::system()->bounded(62)];
        if (::mkdirat(parent, name.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (folder >= 0 && ::fstat(folder, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0)
            return folder;
        if (folder >= 0)
            ::close(folder);
        return -1;
    }
    return -1;
}

}  // namespace

CIniStore::CCopyFolder::CCopyFolder() : m_parent(OpenTemporaryFolder(m_parentPath)) {
    if (m_parent < 0)
        return;
    ClearStrandedOnce(m_parent);
    m_fd = MakeCopyFolder(m_parent, m_name);
}

CIniStore::CCopyFolder::~CCopyFolder() {
    if (m_fd >= 0) {
        RemoveCopyFolder(m_parent, m_name, m_fd);
        ::close(m_fd);
    }
    if (m_parent >= 0)
        ::close(m_parent);
}

QString CIniStore::CCopyFolder::FilePath(const QString& name) const {
    return IsValid() ? m_parentPath + "/" + QFile::decodeName(m_name.c_str()) + "/" + name : QString();
}

// Locked under a name of its own first, so that no sweep finds the lock before it is held.
CIniStore::COwnerLock::COwnerLock(int folder) {
    if (folder < 0)
        return;
    const std::string locking = std::string(kOwnerFile) + ".new";
    m_fd = ::openat(folder, locking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd >= 0 && (::flock(m_fd, LOCK_EX) != 0 || ::renameat(folder, locking.c_str(), folder, kOwnerFile) != 0)) {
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
      m_owner(m_copyFolder.Descriptor()) {
    const QString copy = m_copyFolder.FilePath("settings.ini");
    std::string bytes;
    if (m_copyFolder.IsValid() && GenICam::Client::ReadRegularFile(NativePath(path), kLargestSettingsFile, true, bytes))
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
    if (m_copyFolder.IsValid() && m_settings->status() == QSettings::FormatError)
        __StartAfresh();
    if (!m_copyFolder.IsValid() || m_settings->status() != QSettings::NoError) {
        errno = EIO;
        return false;
    }
    // A user's first save makes the user's settings folder, as QSettings would.
    GenICam::Client::MakeFolders(NativePath(QFileInfo(m_path).absolutePath()));
    std::string bytes;
    return GenICam::Client::ReadRegularFile(NativePath(m_settings->fileName()), kLargestSettingsFile, false, bytes) && GenICam::Client::ReplaceFile(NativePath(m_path), bytes) == GenICam::Client::REPLACE_DONE;
}
