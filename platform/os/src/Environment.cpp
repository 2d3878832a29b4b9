// Last error, environment and debug output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "ProcessInfo.h"
#include "os/Win32.h"

namespace ZvOS {

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

// getenv and setenv are not safe against each other; this module's calls take turns.
std::mutex& EnvironmentMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD error) {
    t_lastError = error;
}

// A debug viewer shows each message as a line of its own, so most texts carry no line end; on a
// stream they would run together. One write, so that threads' lines never mix.
void OutputDebugStringA(const char* text) {
    if (!text || !*text || !std::getenv("ZV_DEBUG_OUTPUT"))
        return;
    std::string line = text;
    if (line.back() != '\n')
        line += '\n';
    std::fputs(line.c_str(), stderr);
}

DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string value;
    {
        std::lock_guard<std::mutex> lock(EnvironmentMutex());
        const char* found = std::getenv(name);
        if (!found) {
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
            return 0;
        }
        value = found;
    }
    const DWORD length = static_cast<DWORD>(value.size());
    if (!buffer || size <= length)
        return length + 1;  // the size needed, terminator included
    std::memcpy(buffer, value.c_str(), length + 1);
    return length;
}

BOOL SetEnvironmentVariableA(const char* name, const char* value) {
    if (!name || !*name || std::strchr(name, '=')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(EnvironmentMutex());
    const int result = value ? setenv(name, value, 1) : unsetenv(name);
    if (result != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

BOOL IsDebuggerPresent() {
    return std::strtol(ProcessStatusField("TracerPid").c_str(), nullptr, 10) != 0;
}

}  // namespace ZvOS
