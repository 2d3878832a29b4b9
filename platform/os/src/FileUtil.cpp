#include "os/FileUtil.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <stdexcept>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace GenICam {
namespace Client {

namespace {

SYSTEMTIME LocalSystemTime(const statx_timestamp& stamp) {
    const time_t seconds = static_cast<time_t>(stamp.tv_sec);
    tm local{};
    localtime_r(&seconds, &local);
    SYSTEMTIME time{};
    time.wYear = static_cast<uint16_t>(local.tm_year + 1900);
    time.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
    time.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time.wDay = static_cast<uint16_t>(local.tm_mday);
    time.wHour = static_cast<uint16_t>(local.tm_hour);
    time.wMinute = static_cast<uint16_t>(local.tm_min);
    time.wSecond = static_cast<uint16_t>(local.tm_sec);
    time.wMilliseconds = static_cast<uint16_t>(stamp.tv_nsec / 1000000);
    return time;
}

// The parts of a path between its separators, in order.
void AppendParts(const std::string& path, std::deque<std::string>& parts) {
    std::deque<std::string> found;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty() && part != ".") found.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    parts.insert(parts.begin(), found.begin(), found.end());
}

std::string ParentOf(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

// The kernel's protected_symlinks rule, for one link in its folder.
bool MayFollow(const struct stat& link, const struct stat& folder) {
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// Closes on every path; Close tells whether the file took everything written.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }

private:
    int m_fd;
};

// The temporary file beside the target, removed unless it was renamed into place.
class CTemporaryFileGuard {
public:
    explicit CTemporaryFileGuard(std::string path) : m_path(std::move(path)) {}
    ~CTemporaryFileGuard() {
        if (m_armed) unlink(m_path.c_str());
    }
    CTemporaryFileGuard(const CTemporaryFileGuard&) = delete;
    CTemporaryFileGuard& operator=(const CTemporaryFileGuard&) = delete;
    void Release() { m_armed = false; }

private:
    std::string m_path;
    bool m_armed = true;
};

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put == 0) errno = ENOSPC;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// A new file beside the target, made with the target's permissions (or the umask's for a new one).
int CreateBeside(const std::string& target, std::string& temporary) {
    static std::atomic<uint32_t> counter{0};
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    struct stat existing {};
    const bool exists = stat(target.c_str(), &existing) == 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder + "." + name + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd >= 0 && exists) fchmod(fd, existing.st_mode & 07777);
        return fd;
    }
    return -1;
}

REPLACE_RESULT WriteInPlace(const std::string& target, const std::string& bytes) {
    CFileDescriptor file(open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!file.IsOpen()) return REPLACE_OPEN_FAILED;
    return WriteAll(file.Get(), bytes) && file.Close() ? REPLACE_DONE : REPLACE_WRITE_FAILED;
}

}  // namespace

bool FileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

std::string GetFileDirectory(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

FILE_TIMES GetFileTimes(const std::string& path) {
    // Opened without access rights, only to name the file.
    const int descriptor = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (descriptor < 0) {
        char message[1024];
        std::snprintf(message, sizeof(message), "Failed to open file %s", path.c_str());
        throw std::runtime_error(message);
    }
    struct statx status {};
    const int result = statx(descriptor, "", AT_EMPTY_PATH, STATX_ATIME | STATX_MTIME | STATX_BTIME, &status);
    close(descriptor);
    if (result != 0)
        throw std::runtime_error("Failed to get file time");
    // Where the file system keeps no birth time, the last status change stands in.
    const statx_timestamp& creation = (status.stx_mask & STATX_BTIME) ? status.stx_btime : status.stx_ctime;
    return FILE_TIMES{LocalSystemTime(creation), LocalSystemTime(status.stx_atime), LocalSystemTime(status.stx_mtime)};
}

int OpenRegularFile(const std::string& path, bool followLinks) {
    // Looked at before the open, so that nothing but a regular file is ever opened; non-blocking
    // and checked again after it, in case the name was replaced in between.
    struct stat named {};
    if ((followLinks ? stat(path.c_str(), &named) : lstat(path.c_str(), &named)) != 0) return -1;
    if (!S_ISREG(named.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int descriptor =
        open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (descriptor < 0) return -1;
    struct stat opened {};
    if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev) {
        close(descriptor);
        errno = EINVAL;
        return -1;
    }
    return descriptor;
}

bool ReadRegularFile(const std::string& path, size_t limit, bool followLinks, std::string& bytes) {
    bytes.clear();
    const int descriptor = OpenRegularFile(path, followLinks);
    if (descriptor < 0) return false;
    struct stat status {};
    bool good = fstat(descriptor, &status) == 0;
    int error = good ? 0 : errno;
    if (good && static_cast<uint64_t>(status.st_size) > limit) {
        good = false;
        error = EFBIG;
    }
    // Read to the end, never past the limit: the file may grow while it is read.
    char chunk[8192];
    while (good) {
        const ssize_t got = read(descriptor, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            good = false;
            error = errno;
        } else if (got == 0) {
            break;
        } else if (bytes.size() + static_cast<size_t>(got) > limit) {
            good = false;
            error = EFBIG;
        } else {
            bytes.append(chunk, static_cast<size_t>(got));
        }
    }
    close(descriptor);
    if (!good) {
        bytes.clear();
        errno = error;
    }
    return good;
}

bool LinksOnPathAreTrusted(const std::string& path) {
    std::deque<std::string> parts;
    AppendParts(path, parts);
    std::string folder = "/";
    if (path.empty() || path[0] != '/') {
        char current[PATH_MAX];
        if (!getcwd(current, sizeof(current))) return true;
        folder = current;
    }
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        if (part == "..") {
            folder = ParentOf(folder);
            continue;
        }
        const std::string next = folder == "/" ? "/" + part : folder + "/" + part;
        struct stat named {};
        if (lstat(next.c_str(), &named) != 0) return true;
        if (!S_ISLNK(named.st_mode)) {
            folder = next;
            continue;
        }
        struct stat holder {};
        if (stat(folder.c_str(), &holder) != 0) return true;
        if (!MayFollow(named, holder)) {
            errno = EACCES;
            return false;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(next.c_str(), target, sizeof(target) - 1);
        if (length < 0 || ++links > 40) return true;
        target[length] = '\0';
        if (target[0] == '/') folder = "/";
        AppendParts(target, parts);
    }
    return true;
}

REPLACE_RESULT ReplaceFile(const std::string& path, const std::string& bytes) {
    if (!LinksOnPathAreTrusted(path)) return REPLACE_OPEN_FAILED;
    char resolved[PATH_MAX];
    const std::string target = realpath(path.c_str(), resolved) ? resolved : path;
    struct stat status {};
    const bool exists = stat(target.c_str(), &status) == 0;
    if (exists && access(target.c_str(), W_OK) != 0) return REPLACE_OPEN_FAILED;
    std::string temporary;
    CFileDescriptor beside(!exists || S_ISREG(status.st_mode) ? CreateBeside(target, temporary) : -1);
    if (!beside.IsOpen()) return WriteInPlace(target, bytes);
    CTemporaryFileGuard guard(temporary);
    if (!WriteAll(beside.Get(), bytes) || fsync(beside.Get()) != 0 || !beside.Close() ||
        rename(temporary.c_str(), target.c_str()) != 0)
        return REPLACE_WRITE_FAILED;
    guard.Release();
    return REPLACE_DONE;
}

}  // namespace Client
}  // namespace GenICam
