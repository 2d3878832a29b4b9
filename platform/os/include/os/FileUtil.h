// Small file helpers. Paths may separate folders with '/' or '\'.
#pragma once

#include <cstddef>
#include <string>

#include "os/Win32.h"

namespace GenICam {
namespace Client {

// Local times of a file.
struct FILE_TIMES {
    SYSTEMTIME creationTime;
    SYSTEMTIME lastAccessTime;
    SYSTEMTIME lastWriteTime;
};

bool FileExists(const std::string& path);
bool RemoveFile(const std::string& path);
// The part before the last separator, without it; empty when there is none.
std::string GetFileDirectory(const std::string& path);
// Throws std::runtime_error when the file cannot be opened or its times not read.
FILE_TIMES GetFileTimes(const std::string& path);

// Opens a regular file for reading; a FIFO, device or folder under the name is never opened in a
// way that could block or have effects. Without followLinks a link under the name is refused too.
// -1 with errno set otherwise: EINVAL for anything that is not a regular file.
int OpenRegularFile(const std::string& path, bool followLinks);
// The whole of a regular file of at most limit bytes; false with errno set otherwise: EINVAL for
// anything that is not a regular file, EFBIG for a larger file.
bool ReadRegularFile(const std::string& path, size_t limit, bool followLinks, std::string& bytes);

// False with errno EACCES when a link on the path is one the kernel's protected_symlinks rule keeps
// open(2) from following: a link in a sticky folder that everybody may write, owned neither by the
// caller nor by the folder's owner (one another user may have planted). True otherwise, also where
// the path runs into a name that does not exist (what comes next fails on its own).
bool LinksOnPathAreTrusted(const std::string& path);

enum REPLACE_RESULT { REPLACE_DONE, REPLACE_OPEN_FAILED, REPLACE_WRITE_FAILED };

// Puts bytes in the place of the file at path so that the previous file survives any failure
// (a full disk, a killed process): they go to a new file beside it, made with its permissions,
// which is synced and renamed over it. Through a trusted link the file it names is replaced and
// the link stays; an untrusted one (see above) is refused as an open failure. A path that names no
// regular file (a device, a pipe), or a regular file in a folder that takes no new files, is
// written in place. A file the caller may not write is not replaced. errno tells why it failed.
REPLACE_RESULT ReplaceFile(const std::string& path, const std::string& bytes);

}  // namespace Client
}  // namespace GenICam
