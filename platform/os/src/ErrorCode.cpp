/*
 * Translates errno values into Windows error codes, so that POSIX failures can be reported through
 * the last error.
 */
#include "ErrorCode.h"

#include <cerrno>

namespace ZvOS {

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC: return ERROR_DISK_FULL;
    // Whatever is not listed ends here: EIO, for example, gives ERROR_GEN_FAILURE.
    default: return ERROR_GEN_FAILURE;
    }
}

// Call it straight after the failing call, as anything in between may overwrite errno.
BOOL FailWithErrno() {
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
}

}  // namespace ZvOS
