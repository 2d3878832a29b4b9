// CreateFileA, ReadFile and WriteFile on regular files.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DeviceProviders.h"
#include "ErrorCode.h"
#include "FileObject.h"

namespace ZvOS {

// Runs when the last shared_ptr goes. ReadFile and WriteFile hold one for the whole call, so the
// descriptor can't be closed here in the middle of their transfer.
CFileObject::~CFileObject() {
    close(m_descriptor);
}

namespace {

// Returns false for a disposition that can't be served. Access without GENERIC_WRITE, even zero,
// opens read-only. GENERIC_READ | GENERIC_WRITE with CREATE_ALWAYS gives O_CLOEXEC | O_RDWR |
// O_CREAT | O_TRUNC.
bool OpenFlags(DWORD access, DWORD disposition, int& flags) {
    const bool reads = (access & GENERIC_READ) != 0;
    const bool writes = (access & GENERIC_WRITE) != 0;
    flags = O_CLOEXEC | (writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY);
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; return true;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; return true;
    case OPEN_EXISTING: return true;
    case OPEN_ALWAYS: flags |= O_CREAT; return true;
    // Truncating needs write access, so a read-only request is refused before open() could touch
    // the file.
    case TRUNCATE_EXISTING: flags |= O_TRUNC; return writes;
    default: return false;
    }
}

HANDLE OpenRegularFile(const char* name, DWORD access, DWORD disposition) {
    int flags = 0;
    if (!OpenFlags(access, disposition, flags)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Windows reports success over an existing file with this code.
    const bool reportsExisting =
        (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) && ::access(name, F_OK) == 0;
    // The existence check has to come first, because O_CREAT would make the file and every name
    // would then look existing. The mode counts only for a new file and is narrowed by the umask.
    const int descriptor = open(name, flags, 0644);
    if (descriptor < 0) {
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    // A read-only open() succeeds on a directory, so the type is checked afterwards. No
    // CFileObject owns the descriptor yet, hence the explicit close.
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(descriptor);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return CHandleTable::Instance().Add(std::make_shared<CFileObject>(descriptor));
}

// OffsetHigh 1 and Offset 0x10 give 0x100000010. Widening must precede the shift, as a 32-bit
// value can't be shifted by 32.
int64_t OffsetOf(const OVERLAPPED* overlapped) {
    return static_cast<int64_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
}

// A file request with an OVERLAPPED runs at once at its offset and completes it.
BOOL FinishTransfer(ssize_t done, DWORD* transferred, OVERLAPPED* overlapped) {
    // Tested before the casts below, which would turn -1 into a huge byte count.
    if (done < 0)
        return FailWithErrno();
    if (transferred)
        *transferred = static_cast<DWORD>(done);
    if (overlapped)
        CompleteOverlapped(overlapped, ERROR_SUCCESS, static_cast<DWORD>(done));
    return TRUE;
}

}  // namespace

HANDLE CreateFileA(const char* name, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Providers get the name first; a device open ignores the disposition.
    if (IDeviceProvider* provider = FindDeviceProvider(name))
        return OpenProviderDevice(*provider, name, access);
    return OpenRegularFile(name, access, disposition);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) {
    std::shared_ptr<CFileObject> object = CHandleTable::Instance().FindAs<CFileObject>(file);
    if (!object)
        return FALSE;
    if (read)
        *read = 0;
    // pread takes its offset from the request and leaves the descriptor's own position alone,
    // while read continues from that position and advances it.
    const ssize_t done = overlapped ? pread(object->Descriptor(), buffer, size, OffsetOf(overlapped))
                                    : ::read(object->Descriptor(), buffer, size);
    return FinishTransfer(done, read, overlapped);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written, OVERLAPPED* overlapped) {
    std::shared_ptr<CFileObject> object = CHandleTable::Instance().FindAs<CFileObject>(file);
    if (!object)
        return FALSE;
    if (written)
        *written = 0;
    // A short write still returns TRUE, so the caller learns the real length from the count.
    const ssize_t done = overlapped ? pwrite(object->Descriptor(), buffer, size, OffsetOf(overlapped))
                                    : write(object->Descriptor(), buffer, size);
    return FinishTransfer(done, written, overlapped);
}

}  // namespace ZvOS
