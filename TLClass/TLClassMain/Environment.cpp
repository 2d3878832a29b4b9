/*
 * Reads and writes process environment variables through ZvOS and, on top of that, copies three of
 * them to other names. The copy stops with an exception at an unset source but accepts an empty
 * one as a value.
 */
#include "TLClassMain/Environment.h"

#include <vector>

#include "TLClassMain/ZvException.h"
#include "os/Win32.h"

bool GetEnvironment(const std::string& name, std::string& value) {
    // Size query first: the answer counts the terminator, so an empty variable gives 1 and an unset one 0.
    char probe = 0;
    const DWORD needed = ZvOS::GetEnvironmentVariableA(name.c_str(), &probe, 0);
    if (needed == 0) {
        return false;
    }
    // For the value abc the query gives 4, the buffer gets 5 bytes and the second call returns 3,
    // the length without the terminator.
    std::vector<char> buffer(needed + 1, '\0');
    const DWORD length = ZvOS::GetEnvironmentVariableA(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // If the value grew between the two calls it no longer fits, and the call returns the size it
    // needs instead of a length.
    if (length >= buffer.size()) {
        return false;
    }
    value.assign(buffer.data(), length);
    return true;
}

bool SetEnvironment(const std::string& name, const std::string& value) {
    return ZvOS::SetEnvironmentVariableA(name.c_str(), value.c_str()) != FALSE;
}

void CopyGenICamEnvironment() {
    static const char* const kCopies[][2] = {{"ZORVIN_GENICAM_ROOT", "GENICAM_ROOT_V2_3"},
                                             {"ZORVIN_GENICAM_LOG_CONFIG", "GENICAM_LOG_CONFIG_V2_3"},
                                             {"ZORVIN_GENICAM_CACHE", "GENICAM_CACHE_V2_3"}};
    for (const auto& copy : kCopies) {
        std::string value;
        if (!GetEnvironment(copy[0], value)) {
            throw CUnexpectedError("Failed to get environment", __FILE__, __LINE__,
                                   "CTLManager::__SetGenICamEnvironment");
        }
        if (!SetEnvironment(copy[1], value)) {
            throw CUnexpectedError("Failed to set environment", __FILE__, __LINE__,
                                   "CTLManager::__SetGenICamEnvironment");
        }
    }
}
