/*
 * Keeps a frame's bytes in a buffer of its own and moves them to and from plain files. The copying
 * constructors and the assignment go through __Copy, which allocates when the size changes and
 * otherwise overwrites the buffer in place. Save hands the bytes to ReplaceFile, while Load reads
 * into a separate buffer and takes it over at the end. m_data and m_size change together: a null
 * buffer goes with size 0.
 */
#include "childwindow/RawImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "os/FileUtil.h"
#include "os/Win32.h"

namespace {

void LogAllocationFailure(int line, const std::bad_alloc& error) {
    ZvOS::OutputDebugStringA(
        (std::string("childwindow/RawImage(") + std::to_string(line) + ") UI_DEBUG_WARNING warning: " + error.what() +
         "\n")
            .c_str());
}

// Owns a descriptor for one scope, so that each early return in Load closes it. A negative
// descriptor from a failed open is ignored.
class CFileCloser {
public:
    explicit CFileCloser(int fd) : m_fd(fd) {}
    ~CFileCloser() {
        if (m_fd >= 0)
            close(m_fd);
    }
    CFileCloser(const CFileCloser&) = delete;
    CFileCloser& operator=(const CFileCloser&) = delete;

private:
    int m_fd;
};

// Exactly size bytes, or false: a file that shrank after its size was taken is a short read.
bool ReadAll(int fd, char* data, int64_t size) {
    while (size > 0) {
        const ssize_t got = read(fd, data, static_cast<size_t>(size));
        // A signal that arrives before any byte was read is no error, so the same read is tried
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file with bytes still owed. A positive count may be less than
        // asked for: of 1000 bytes, 600 can come first, and the loop then asks for the other 400.
        if (got <= 0)
            return false;
        data += got;
        size -= got;
    }
    return true;
}

// Non-blocking for the open itself, so that a FIFO put in the file's place cannot hang the caller.
int OpenNoWait(const std::string& path, int flags, mode_t mode = 0) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
    // Clears just this flag and keeps the others, so that later reads on the descriptor wait for
    // data as usual.
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Asks about the file that is already open, so the answer holds even if the path has been given to
// another file since.
bool IsRegularFile(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// On failure wide is left as it was.
bool AnsiToWide(const std::string& ansi, std::string& wide) {
    if (ansi.empty())
        return false;
    wide = ansi;
    return true;
}

// A size above the range of int64_t turns negative in the cast, and __Copy then treats it like an
// empty one.
CRawImage::CRawImage(const void* data, uint64_t size) { __Copy(data, static_cast<int64_t>(size)); }

CRawImage::CRawImage(const IRawImage& other) { __Copy(other.GetData(), other.GetSize()); }

CRawImage::CRawImage(const CRawImage& other) : IRawImage() { __Copy(other.GetData(), other.GetSize()); }

// Moving the pointer leaves the other's m_data null, but the plain integer keeps its value, so the
// size has to be cleared by hand. Otherwise the other would report bytes that it no longer has.
CRawImage::CRawImage(CRawImage&& other) noexcept
    : IRawImage(), m_data(std::move(other.m_data)), m_size(other.m_size) {
    other.m_size = 0;
}

CRawImage& CRawImage::operator=(const CRawImage& other) {
    if (&other != this) {
        __Copy(other.GetData(), other.GetSize());
    }
    return *this;
}

void CRawImage::__Copy(const void* data, int64_t size) {
    if (data == nullptr || size <= 0) {
        return;
    }
    // A frame of the same size reuses the buffer, so repeated assignment of equal frames allocates
    // nothing.
    if (size != m_size || !m_data) {
        try {
            // The new array is allocated before reset lets go of the old one, so a throw here
            // leaves both m_data and m_size untouched.
            m_data.reset(new char[static_cast<size_t>(size)]);
        } catch (const std::bad_alloc& error) {
            LogAllocationFailure(__LINE__, error);
            return;  // the previous content stays
        }
        m_size = size;
    }
    std::memcpy(m_data.get(), data, static_cast<size_t>(size));
}

bool CRawImage::Save(const std::string& fileName, std::string& error) {
    return Save(fileName, error, nullptr);
}

bool CRawImage::Save(const std::string& fileName, std::string& error, GenICam::Client::CSyncLater* later) {
    if (GetData() == nullptr || GetSize() == 0) {
        error = "Invalid image data or size";
        return false;
    }
    std::string path;
    if (!AnsiToWide(fileName, path)) {
        error = "Failed to resolve file name: " + fileName;
        return false;
    }
    // Beside the old file and renamed over it: a failed save keeps the old one and leaves nothing.
    const GenICam::Client::REPLACE_RESULT result =
        GenICam::Client::ReplaceFile(path, GetData(), static_cast<size_t>(GetSize()), later);
    if (result == GenICam::Client::REPLACE_DONE) {
        return true;
    }
    // errno is read as ReplaceFile left it, so no call that may change it belongs between the two.
    error = std::string(result == GenICam::Client::REPLACE_OPEN_FAILED ? "Failed to create file: "
                                                                        : "Failed to write file: ") +
            fileName + ": " + GenICam::Client::FileErrorText(errno);
    return false;
}

bool CRawImage::Load(const std::string& fileName, std::string& error) {
    // Checked before opening: opening a FIFO or a device for reading may block.
    if (!IsRegularFile(fileName)) {
        error = "Failed to open file: " + fileName;
        return false;
    }
    const int fd = OpenNoWait(fileName, O_RDONLY);
    // Declared before the checks below, so that the descriptor is closed on each way out.
    const CFileCloser file(fd);
    if (fd < 0 || !IsRegularFile(fd)) {  // replaced since the check
        error = "Failed to open file: " + fileName;
        return false;
    }
    // The end offset is the file's size. The second seek goes back to the start, because ReadAll
    // reads from the current position.
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0 || size > MAX_FILE_SIZE || lseek(fd, 0, SEEK_SET) != 0) {
        error = "Failed to read file: " + fileName;
        return false;
    }
    std::unique_ptr<char[]> data;
    if (size > 0) {
        try {
            data.reset(new char[static_cast<size_t>(size)]);
        } catch (const std::bad_alloc& failure) {
            LogAllocationFailure(__LINE__, failure);
            return false;  // the old image stays
        }
        if (!ReadAll(fd, data.get(), size)) {
            error = "Failed to read file: " + fileName;
            return false;
        }
    }
    // An empty file arrives here with data still null: Load succeeds, the image becomes empty, and
    // Save then refuses it.
    m_data = std::move(data);
    m_size = size;
    return true;
}
