#include "os/FileUtil.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/sysmacros.h>
#include <tuple>
#include <stdexcept>
#include <utility>
#include <csignal>
#include <sys/random.h>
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

// The parts of a path between its separators, in order, put in front of those still to walk.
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

// A set-uid or set-gid caller runs for a user who may be the one trying to get in: it trusts only
// what is root's.
bool IdsChanged() {
    return getuid() != geteuid() || getgid() != getegid();
}

bool OthersOwn(const struct stat& status) {
    return status.st_uid != 0 && (IdsChanged() || status.st_uid != geteuid());
}

// The kernel's protected_symlinks rule, for one link in its folder; a privileged caller follows
// only links of root's or its own, wherever they stand.
bool MayFollow(const struct stat& link, const struct stat& folder) {
    if (RunsPrivileged()) return !OthersOwn(link);
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// Closes on every path; Close tells whether the file took everything written.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd = -1) : m_fd(fd) {}
    ~CFileDescriptor() { Reset(-1); }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    void Reset(int fd) {
        if (m_fd >= 0) close(m_fd);
        m_fd = fd;
    }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    bool Close() { return close(Release()) == 0; }

private:
    int m_fd;
};

// Where a path ends: the folder holding its last name, held open, and what is under that name.
struct PATH_END {
    CFileDescriptor folder;
    std::string name;
    bool exists = false;
    struct stat status {};
};

// Whether a user other than root and the caller could have put the entry with this status in the
// folder, or could swap it: the folder is theirs or they may write it, unless it is sticky and
// neither it nor the entry is theirs. The folder holding the file itself has no such exception.
bool OthersMaySwap(const struct stat& folder, const struct stat& entry, bool holdsTheFile) {
    if (!OthersMayWrite(folder)) return false;
    return holdsTheFile || !(folder.st_mode & S_ISVTX) || OthersOwn(folder) || OthersOwn(entry);
}

// Whether a user other than root and the caller could swap what the caller makes in the folder:
// they may write it, and it is not sticky or it is theirs.
bool OthersMaySwapIn(const struct stat& folder) {
    return OthersMayWrite(folder) && (!(folder.st_mode & S_ISVTX) || OthersOwn(folder));
}

// What a walk trusts: anything, or only what no other user could have changed on the way to a
// file and the file, or on the way to a folder and what the caller makes in it.
enum TRUST { TRUST_ANY, TRUST_FILE, TRUST_FOLDER };

// Whether the walk may go on through what it found under a name, for what it trusts.
bool Trusted(TRUST trust, const struct stat& holder, const struct stat& status, bool end) {
    if (trust == TRUST_ANY) return true;
    const bool file = end && trust == TRUST_FILE;
    return !OthersMaySwap(holder, status, file) && !OthersOwn(status) && !(file && OthersMayWrite(status)) &&
           !(end && trust == TRUST_FOLDER && OthersMaySwapIn(status));
}

// Walks the path one name at a time with descriptors, so that a folder or link swapped in behind
// the walk is never reached: every later step is relative to what was opened. Each link is judged
// against the folder it sits in (MayFollow) before its target is walked. A link under the last
// name is followed only with followLastLink. Unless trust is TRUST_ANY, every folder, link and
// what the path ends at is one no other user could have changed (OthersMaySwap, links of root's
// or the caller's only). With makeFolders a missing folder before the last name is made. False
// with errno set; EACCES for an untrusted link or folder.
bool WalkPath(const std::string& path, bool followLastLink, PATH_END& end, TRUST trust = TRUST_ANY,
              bool makeFolders = false) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::deque<std::string> parts;
    AppendParts(path, parts);
    end.folder.Reset(open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    int links = 0;
    while (end.folder.IsOpen()) {
        if (parts.empty()) {
            errno = EISDIR;  // the path names a folder
            return false;
        }
        const std::string part = parts.front();
        parts.pop_front();
        if (part == "..") {
            end.folder.Reset(openat(end.folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            continue;
        }
        const bool last = parts.empty();
        CFileDescriptor named(openat(end.folder.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!named.IsOpen() && errno == ENOENT && !last && makeFolders &&
            (mkdirat(end.folder.Get(), part.c_str(), 0777) == 0 || errno == EEXIST))
            named.Reset(openat(end.folder.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!named.IsOpen()) {
            if (errno != ENOENT || !last) return false;
            end.name = part;
            end.exists = false;
            return true;
        }
        struct stat status {};
        struct stat holder {};
        if (fstat(named.Get(), &status) != 0 || fstat(end.folder.Get(), &holder) != 0) return false;
        const bool link = S_ISLNK(status.st_mode);
        if (!Trusted(trust, holder, status, last && !link)) {
            errno = EACCES;
            return false;
        }
        if (link && (!last || followLastLink)) {
            if (!MayFollow(status, holder)) {
                errno = EACCES;
                return false;
            }
            char target[PATH_MAX];
            const ssize_t length = readlinkat(named.Get(), "", target, sizeof(target) - 1);
            if (length < 0) return false;
            if (++links > 40) {
                errno = ELOOP;
                return false;
            }
            target[length] = '\0';
            if (target[0] == '/') end.folder.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            AppendParts(target, parts);
            continue;
        }
        if (last) {
            end.name = part;
            end.exists = true;
            end.status = status;
            return true;
        }
        if (!S_ISDIR(status.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
        end.folder.Reset(named.Release());
    }
    return false;
}

const uint64_t kFnvOffset = 0xcbf29ce484222325ull;

uint64_t Fnv1a(const std::string& bytes, uint64_t hash = kFnvOffset) {
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001b3ull;
    return hash;
}

uint64_t RandomNumber() {
    uint64_t random = 0;
    if (getrandom(&random, sizeof(random), 0) != sizeof(random))
        random = static_cast<uint64_t>(clock()) ^ (static_cast<uint64_t>(time(nullptr)) << 20);
    return random;
}

std::string Hex16(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Where this process's pid means something: its host's boot and its pid namespace, as 16 hex
// digits. Without them it is a random tag of its own, which nobody else's temporaries carry. The
// namespace is looked at each time: a child forked into a new one has an identity of its own.
std::string PidIdentity() {
    static const std::string boot = [] {
        std::string id;
        return ReadRegularFile("/proc/sys/kernel/random/boot_id", 64, true, id) ? id : std::string();
    }();
    static const std::string alone = Hex16(RandomNumber());
    struct stat space {};
    if (boot.empty() || stat("/proc/self/ns/pid", &space) != 0) return alone;
    return Hex16(Fnv1a(boot + ":" + std::to_string(space.st_dev) + ":" + std::to_string(space.st_ino)));
}

// Temporary names carry the pid and where it means something, so that leftovers of a killed run
// can be told from those of a live one, and a random part, so that nobody can plant them ahead:
// ".<name>.<pid>.<identity>.<random>.tmp".
std::string TemporaryName(const std::string& name) {
    return "." + name.substr(0, 160) + "." + std::to_string(getpid()) + "." + PidIdentity() + "." +
           Hex16(RandomNumber()) + ".tmp";
}

bool IsNumber(const std::string& text, size_t most, const char* digits) {
    return !text.empty() && text.size() <= most && text.find_first_not_of(digits) == std::string::npos;
}

// Who left a temporary name of ours: its pid and the identity it means something in (empty for
// the names of older versions, ".<name>.<pid>.<random>.tmp"); false when it is not one.
bool TemporaryOwner(const std::string& entry, pid_t& pid, std::string& identity) {
    const std::string tail = ".tmp";
    if (entry.size() < 2 + tail.size() || entry[0] != '.' ||
        entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    // The dot-separated fields before ".tmp", last first; the name itself may hold dots.
    std::vector<std::string> fields;
    size_t end = entry.size() - tail.size();
    while (fields.size() < 3) {
        const size_t dot = entry.rfind('.', end - 1);
        if (dot == std::string::npos || dot == 0) break;
        fields.push_back(entry.substr(dot + 1, end - dot - 1));
        end = dot;
    }
    const char* const hex = "0123456789abcdef";
    if (fields.size() < 2 || !IsNumber(fields[0], 16, hex)) return false;
    identity.clear();
    if (fields.size() == 3 && fields[0].size() == 16 && fields[1].size() == 16 && IsNumber(fields[1], 16, hex) &&
        IsNumber(fields[2], 9, "0123456789")) {
        identity = fields[1];
        pid = static_cast<pid_t>(std::stol(fields[2]));
        return true;
    }
    if (!IsNumber(fields[1], 9, "0123456789")) return false;
    pid = static_cast<pid_t>(std::stol(fields[1]));
    return true;
}

// A pid means something only in its own pid namespace and host: another's live save may carry
// any pid, so its temporaries are left alone until they are this old.
const time_t kForeignLeftoverAge = 24 * 60 * 60;

// Whether a temporary of this user's is a killed run's: one of this host's and pid namespace's
// whose process is gone, or any other that has not been written to for a day.
bool IsLeftover(const std::string& entry, const struct stat& status, const std::string& ownIdentity) {
    pid_t pid = 0;
    std::string identity;
    if (!TemporaryOwner(entry, pid, identity) || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) return false;
    if (identity == ownIdentity) return pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH;
    return time(nullptr) - status.st_mtime > kForeignLeftoverAge;
}

// Removes the temporary files killed runs of this user left in the folder.
void RemoveLeftovers(int folder) {
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!listing) {
        if (listed >= 0) close(listed);
        return;
    }
    const std::string identity = PidIdentity();
    while (const dirent* entry = readdir(listing)) {
        struct stat status {};
        if (entry->d_name[0] == '.' && fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            IsLeftover(entry->d_name, status, identity))
            unlinkat(folder, entry->d_name, 0);
    }
    closedir(listing);
}

// Leftovers are looked for once per folder and process: a listing on every replace made a save's
// cost grow with the folder, and a killed run's temporaries are all there from the start. A
// folder is known by its birth time too, so that a new one under a freed inode number is listed.
void RemoveLeftoversOnce(int folder) {
    static std::mutex mutex;
    static std::set<std::tuple<uint64_t, uint64_t, int64_t, uint32_t>> cleared;
    struct statx status {};
    if (statx(folder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &status) != 0) return;
    const bool born = status.stx_mask & STATX_BTIME;
    const auto key = std::make_tuple(makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino,
                                     born ? status.stx_btime.tv_sec : 0, born ? status.stx_btime.tv_nsec : 0);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!cleared.insert(key).second) return;
    }
    RemoveLeftovers(folder);
}

// The temporary file beside the target, removed unless it was renamed into place.
class CTemporaryFileGuard {
public:
    CTemporaryFileGuard(int folder, std::string name) : m_folder(folder), m_name(std::move(name)) {}
    ~CTemporaryFileGuard() {
        const int error = errno;
        if (m_armed) unlinkat(m_folder, m_name.c_str(), 0);
        errno = error;
    }
    CTemporaryFileGuard(const CTemporaryFileGuard&) = delete;
    CTemporaryFileGuard& operator=(const CTemporaryFileGuard&) = delete;
    void Release() { m_armed = false; }

private:
    int m_folder;
    std::string m_name;
    bool m_armed = true;
};

bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put == 0) errno = ENOSPC;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// Only a regular file of the caller's that the caller may write is ever replaced.
bool MayReplace(const PATH_END& end) {
    if (!end.exists) return true;
    if (!S_ISREG(end.status.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (end.status.st_uid != geteuid() || (geteuid() != 0 && !(end.status.st_mode & S_IWUSR))) {
        errno = EACCES;
        return false;
    }
    return true;
}

// The permissions a new file gets from the process's umask, read without changing it.
mode_t NewFileMode() {
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int value = 0;
        while (std::fgets(line, sizeof(line), status))
            if (std::sscanf(line, "Umask: %o", &value) == 1) mask = static_cast<mode_t>(value);
        std::fclose(status);
    }
    return 0666 & ~mask;
}

// A new file beside the target that nobody else may open while it is written; it is given the
// target's permissions (or the umask's for a new one) only once complete.
int CreateBeside(const PATH_END& end, std::string& temporary) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = TemporaryName(end.name);
        const int fd = openat(end.folder.Get(), temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        return fd;
    }
    return -1;
}

bool SyncFolder(int folder) {
    CFileDescriptor listed(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return listed.IsOpen() && fsync(listed.Get()) == 0;
}

}  // namespace

bool RunsPrivileged() {
    return geteuid() == 0 || IdsChanged();
}

// Root's own group counts as root. A set-uid caller's group is still the invoking user's, so it
// counts only when the ids were not changed.
bool OthersMayWrite(const struct stat& status) {
    const bool othersGroup = status.st_gid != 0 && (IdsChanged() || status.st_gid != getegid());
    return OthersOwn(status) || (status.st_mode & S_IWOTH) || ((status.st_mode & S_IWGRP) && othersGroup);
}

bool MakeFolders(const std::string& path) {
    PATH_END end;
    if (!WalkPath(path, true, end, TRUST_ANY, true)) return errno == EISDIR;  // the path names a folder
    if (end.exists && S_ISDIR(end.status.st_mode)) return true;
    if (end.exists) {
        errno = ENOTDIR;
        return false;
    }
    return mkdirat(end.folder.Get(), end.name.c_str(), 0777) == 0 || errno == EEXIST;
}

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

namespace {

// Looked at before the open, so that nothing but a regular file is ever opened; non-blocking and
// checked again after it, in case the name was replaced in between.
int OpenWalkedFile(const std::string& path, bool followLinks, bool trustedOnly, PATH_END& end) {
    if (!WalkPath(path, followLinks, end, trustedOnly ? TRUST_FILE : TRUST_ANY)) return -1;
    if (!end.exists) {
        errno = ENOENT;
        return -1;
    }
    if (!S_ISREG(end.status.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int descriptor =
        openat(end.folder.Get(), end.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (descriptor < 0) return -1;
    struct stat opened {};
    if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != end.status.st_ino ||
        opened.st_dev != end.status.st_dev) {
        close(descriptor);
        errno = EINVAL;
        return -1;
    }
    return descriptor;
}

int OpenWalkedFile(const std::string& path, bool followLinks, bool trustedOnly) {
    PATH_END end;
    return OpenWalkedFile(path, followLinks, trustedOnly, end);
}

}  // namespace

int OpenRegularFile(const std::string& path, bool followLinks) {
    return OpenWalkedFile(path, followLinks, false);
}

int OpenTrustedFile(const std::string& path) {
    return OpenWalkedFile(path, true, true);
}

int OpenTrustedFolderOf(const std::string& path, std::string& name) {
    PATH_END end;
    const int file = OpenWalkedFile(path, true, true, end);
    if (file < 0) return -1;
    close(file);
    name = end.name;
    return end.folder.Release();
}

int OpenTrustedFolder(const std::string& path) {
    PATH_END end;
    if (!WalkPath(path, true, end, TRUST_FOLDER)) return -1;
    if (!end.exists || !S_ISDIR(end.status.st_mode)) {
        errno = end.exists ? ENOTDIR : ENOENT;
        return -1;
    }
    const int descriptor = openat(end.folder.Get(), end.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    if (descriptor >= 0 && (fstat(descriptor, &opened) != 0 || opened.st_ino != end.status.st_ino ||
                            opened.st_dev != end.status.st_dev)) {
        close(descriptor);
        errno = EACCES;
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

REPLACE_RESULT ReplaceFile(const std::string& path, const void* data, size_t size, CSyncLater* later) {
    PATH_END end;
    if (!WalkPath(path, true, end) || !MayReplace(end)) return REPLACE_OPEN_FAILED;
    RemoveLeftoversOnce(end.folder.Get());
    std::string temporary;
    CFileDescriptor beside(CreateBeside(end, temporary));
    if (!beside.IsOpen()) return REPLACE_OPEN_FAILED;
    CTemporaryFileGuard guard(end.folder.Get(), temporary);
    const mode_t mode = end.exists ? end.status.st_mode & 07777 : NewFileMode();
    if (!WriteAll(beside.Get(), static_cast<const char*>(data), size) || fchmod(beside.Get(), mode) != 0)
        return REPLACE_WRITE_FAILED;
    if (later) {
        // Its writeback starts now, so that the sync-later finds it mostly done.
        sync_file_range(beside.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        later->Hold(end.folder.Get(), beside.Release(), temporary, end.name);
        guard.Release();
        return REPLACE_DONE;
    }
    if (fsync(beside.Get()) != 0 || !beside.Close() ||
        renameat(end.folder.Get(), temporary.c_str(), end.folder.Get(), end.name.c_str()) != 0)
        return REPLACE_WRITE_FAILED;
    guard.Release();
    SyncFolder(end.folder.Get());
    return REPLACE_DONE;
}

REPLACE_RESULT ReplaceFile(const std::string& path, const std::string& bytes) {
    return ReplaceFile(path, bytes.data(), bytes.size());
}

std::string FileErrorText(int error) {
    return error == EINVAL ? "not a regular file" : std::strerror(error);
}

namespace {

const auto kSyncPeriod = std::chrono::seconds(1);
const size_t kMostHeld = 32;  // each holds two descriptors

bool SameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::atomic<void (*)()> g_syncHook{nullptr};

}  // namespace

void CSyncLater::SetSyncHook(void (*hook)()) {
    g_syncHook = hook;
}

CSyncLater::CSyncLater()
    : m_lastSync(std::chrono::steady_clock::now()), m_placer([this] { __RunPlacing(); }),
      m_syncer([this] { __RunSyncing(); }) {}

CSyncLater::~CSyncLater() {
    Flush();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_placer.join();
    m_syncer.join();
}

void CSyncLater::Hold(int folder, int file, const std::string& temporary, const std::string& name) {
    const int own = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_held.size() < kMostHeld; });
    m_held.push_back({own, file, temporary, name});
    ++m_handed;
    m_changed.notify_all();
}

bool CSyncLater::Flush(uint64_t* lost) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t handed = m_handed;
    m_changed.wait(lock, [&] { return m_placed >= handed && !m_syncing; });
    __Sync(lock);
    if (lost) *lost = m_lost;
    m_lost = 0;
    const int error = m_error;
    m_error = 0;
    errno = error;
    return error == 0;
}

void CSyncLater::__RunPlacing() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_held.empty() || m_stopping; });
        if (m_held.empty()) return;
        const HELD next = m_held.front();
        m_held.pop_front();
        m_changed.notify_all();
        lock.unlock();
        __Place(next);
        lock.lock();
        ++m_placed;
        m_changed.notify_all();
    }
}

// A thread of its own, so that a slow sync never holds up the placing; what was placed meanwhile
// is synced next time.
void CSyncLater::__RunSyncing() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait_until(lock, m_lastSync + kSyncPeriod, [this] { return m_stopping; });
        if (m_stopping) return;
        if (m_syncing) {
            m_changed.wait(lock, [this] { return !m_syncing || m_stopping; });
        } else if (std::chrono::steady_clock::now() - m_lastSync >= kSyncPeriod) {
            if (m_folders.empty())
                m_lastSync = std::chrono::steady_clock::now();
            else
                __Sync(lock);
        }
    }
}

// The name is given to the file only once its own data is on the disk: on a crash it never names
// an empty or partial file.
void CSyncLater::__Place(const HELD& held) {
    int error = 0;
    if (fdatasync(held.file) != 0) error = errno;
    if (close(held.file) != 0 && error == 0) error = errno;
    if (error == 0 && renameat(held.folder, held.temporary.c_str(), held.folder, held.name.c_str()) != 0) error = errno;
    if (error != 0) unlinkat(held.folder, held.temporary.c_str(), 0);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (error != 0) {
        ++m_lost;
        if (m_error == 0) m_error = error;
    }
    for (int known : m_folders) {
        if (SameFile(known, held.folder)) {
            close(held.folder);
            return;
        }
    }
    m_folders.push_back(held.folder);
}

// Each folder placed into, so that the renames survive a power loss.
void CSyncLater::__Sync(std::unique_lock<std::mutex>& lock) {
    std::vector<int> folders;
    folders.swap(m_folders);
    m_syncing = true;
    lock.unlock();
    if (!folders.empty())
        if (void (*hook)() = g_syncHook) hook();
    int error = 0;
    for (int folder : folders) {
        if (fsync(folder) != 0 && error == 0) error = errno;
        close(folder);
    }
    lock.lock();
    m_syncing = false;
    m_lastSync = std::chrono::steady_clock::now();
    if (error != 0 && m_error == 0) m_error = error;
    m_changed.notify_all();
}

bool SyncFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    CFileDescriptor listed(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return listed.IsOpen() && fsync(listed.Get()) == 0;
}

}  // namespace Client
}  // namespace GenICam
