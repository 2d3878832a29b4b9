// Small file helpers. Paths may separate folders with '/' or '\'.
#pragma once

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

}  // namespace Client
}  // namespace GenICam
