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

}  // namespace Client
}  // namespace GenICam
