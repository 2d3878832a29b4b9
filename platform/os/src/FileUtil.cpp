#include "os/FileUtil.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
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

}  // namespace Client
}  // namespace GenICam
