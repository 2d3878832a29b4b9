/*
 * Creates, replaces, reads and deletes files below one root folder, and opens lock files there.
 * The operations that take a path pass it through IsInside before they act on it, apart from
 * clearing a link out of a lock's place, where the link's folder is checked instead. Failures come
 * back as false or -1, and LastWriteError turns the errno of a failed write into a Windows-style
 * code.
 */
#include "RootFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "driverstore/DriverStore.h"
#include "driverstore/InfReader.h"
#include "os/FileUtil.h"

namespace ZvDriverStore {

namespace {

// Empty parts are kept, so "a//b" gives "a", "" and "b"; IsPlainName refuses the empty one.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Removes a file that a failed write left, keeping the write's errno.
void Discard(const std::string& path) {
    const int error = errno;
    ::unlink(path.c_str());
    errno = error;
}

}  // namespace

// Reads errno, so it must be called before anything else can change it.
DWORD LastWriteError() {
    return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? ZvOS::ERROR_DISK_FULL : ZvOS::ERROR_ACCESS_DENIED;
}

bool IsPlainName(const std::string& name) {
    // The explicit length 3 puts the NUL into the set; without it the string would end before that
    // character.
    return !name.empty() && name.size() < 256 && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

CRootFiles::CRootFiles(const std::string& root) : m_root(root) {}

// A path that leaves the root or crosses a link fails as access denied (EACCES).
bool CRootFiles::IsInside(const std::string& path) const {
    errno = EACCES;
    // The separator test keeps /a/storehouse from passing as inside /a/store. The root itself does
    // not count as inside.
    if (path.size() <= m_root.size() + 1 || path.compare(0, m_root.size(), m_root) != 0 ||
        path[m_root.size()] != '/')
        return false;
    // The walk starts below the root, so links in the root's own path are not looked at.
    std::string walked = m_root;
    for (const std::string& part : Split(path.substr(m_root.size() + 1))) {
        if (!IsPlainName(part))
            return false;
        walked += "/" + part;
        struct stat info {};
        if (::lstat(walked.c_str(), &info) != 0)
            return errno == ENOENT;  // the rest does not exist yet
        if (S_ISLNK(info.st_mode)) {
            errno = EACCES;
            return false;
        }
    }
    return true;
}

bool CRootFiles::MakeFolders(const std::string& path) const {
    if (!IsInside(path))
        return false;
    std::string walked = m_root;
    for (const std::string& part : Split(path.substr(m_root.size() + 1))) {
        walked += "/" + part;
        // EEXIST is fine for a folder already there, but a file gives it too, hence the final
        // S_ISDIR test.
        if (::mkdir(walked.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    // Set beforehand for the case where lstat succeeds but finds something other than a folder.
    errno = ENOTDIR;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CRootFiles::CreateExclusive(const std::string& path, const std::string& bytes) const {
    if (!IsInside(path))
        return false;
    // O_EXCL fails if the name exists, so the Discard below can only remove a file made by this
    // call.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write, and its own error counts as a
    // failure too.
    if (::close(fd) != 0 || !written) {
        Discard(path);
        return false;
    }
    GenICam::Client::SyncFolderOf(path);
    return true;
}

// The temporary file lies in the same folder, so rename stays on one file system and swaps the
// content in one step: readers find the old file or the new one.
bool CRootFiles::Replace(const std::string& path, const std::string& bytes) const {
    if (!IsInside(path))
        return false;
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(&temporary[0]);
    if (fd < 0)
        return false;
    // mkstemp creates the file as 0600, so the mode is widened here. fsync comes before the rename
    // so that the name does not point to content still unwritten.
    const bool written = WriteAll(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        Discard(temporary);
        return false;
    }
    GenICam::Client::SyncFolderOf(path);
    return true;
}

bool CRootFiles::Read(const std::string& path, size_t limit, std::string& bytes) const {
    return IsInside(path) && ReadSmallFile(path, limit, bytes);
}

// A missing file counts as a failure, and folders are left to RemoveFolder.
bool CRootFiles::Delete(const std::string& path) const {
    struct stat info {};
    return IsInside(path) && ::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
           ::unlink(path.c_str()) == 0;
}

bool CRootFiles::RemoveFolder(const std::string& path) const {
    return IsInside(path) && ::rmdir(path.c_str()) == 0;
}

// Goes one level deep. Results of Delete are ignored because rmdir fails while anything is left; a
// subfolder thus makes the call fail after the files beside it are gone.
bool CRootFiles::RemoveFolderAndFiles(const std::string& path) const {
    if (!IsInside(path))
        return false;
    for (const std::string& name : FindFiles(path, "*"))
        Delete(path + "/" + name);
    return RemoveFolder(path);
}

bool CRootFiles::CanWriteIn(const std::string& folder) const {
    // The root is let through by hand, since IsInside refuses it.
    if (folder != m_root && !IsInside(folder))
        return false;
    std::string existing = folder;
    struct stat info {};
    // Climbs to the nearest existing ancestor: for /r/a/b with only /r present, /r is tested. It
    // does not climb above the root.
    while (::lstat(existing.c_str(), &info) != 0) {
        if (errno != ENOENT || existing.size() <= m_root.size())
            return false;
        existing = existing.substr(0, existing.rfind('/'));
    }
    return S_ISDIR(info.st_mode) && ::access(existing.c_str(), W_OK | X_OK) == 0;
}

int CRootFiles::OpenLockFile(const std::string& path) const {
    // A link in the lock's place is never followed: it is put aside as a looser file is.
    const std::string folder = path.substr(0, path.rfind('/'));
    struct stat named {};
    // Must precede the IsInside check on the path, which would refuse the link. Checking the
    // folder first keeps the unlink within the root.
    if (::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode) && (folder == m_root || IsInside(folder)))
        ::unlink(path.c_str());
    if (!IsInside(path))
        return -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        // Only a regular file of this user with no group or other permissions is accepted. One
        // created just above passes, as the umask can only clear bits of 0600.
        if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && !(info.st_mode & 077))
            return fd;
        // Anyone who opened the looser file keeps only that file, which no run locks any more.
        ::close(fd);
        // ENOENT means another process removed the file first, so the next attempt can go ahead.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return -1;
    }
    errno = EBUSY;
    return -1;
}

// OpenLockFile may unlink a file that another process still has open, so a lock on fd counts only
// while the path names the same device and inode.
bool CRootFiles::IsLockFileAt(int fd, const std::string& path) {
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace ZvDriverStore
