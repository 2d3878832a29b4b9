/*
 * Reads facts about the running process from /proc, giving an empty string when a lookup fails.
 */
#include "ProcessInfo.h"

#include <climits>
#include <fstream>
#include <unistd.h>

namespace ZvOS {

std::string ExecutablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path));
    // readlink writes no terminating zero, so its returned length has to bound the string.
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

std::string ProcessStatusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = name + ":";
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line.substr(prefix.size());
    return std::string();
}

}  // namespace ZvOS
