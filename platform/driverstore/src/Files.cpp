/*
 * Lists the files of a folder by a name pattern and tells whether another process has a given file
 * open or mapped. The second question is answered from /proc: the file's device and inode are
 * taken once, then compared with the open descriptors and the memory maps of the other processes
 * until one matches. A folder or list that cannot be read counts as no match, so false means that
 * no holder was seen.
 */
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "driverstore/DriverStore.h"

namespace ZvDriverStore {

namespace {

bool IsNumber(const char* text) {
    return *text && std::all_of(text, text + std::char_traits<char>::length(text),
                                [](char c) { return c >= '0' && c <= '9'; });
}

// An entry of the process's fd folder that leads to the file.
bool HoldsOpen(const std::string& process, const struct stat& file) {
    DIR* fds = ::opendir((process + "/fd").c_str());
    if (!fds)
        return false;
    bool found = false;
    while (dirent* entry = ::readdir(fds)) {
        struct stat target {};
        // stat follows the descriptor's link to the open file, so a file opened under another name
        // still matches by device and inode.
        if (IsNumber(entry->d_name) && ::stat((process + "/fd/" + entry->d_name).c_str(), &target) == 0 &&
            target.st_dev == file.st_dev && target.st_ino == file.st_ino) {
            found = true;
            break;
        }
    }
    ::closedir(fds);
    return found;
}

// A line of the process's maps with the file's device and inode.
bool HoldsMapped(const std::string& process, const struct stat& file) {
    std::ifstream maps(process + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // Skips address range, permissions and offset, then reads device and inode: "08:01 131"
        // gives major 8, minor 1 and inode 131. Inode 0 marks memory with no file behind it.
        if (std::sscanf(line.c_str(), "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) == 3 && inode != 0 &&
            inode == file.st_ino && major == major(file.st_dev) && minor == minor(file.st_dev))
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting lets callers that take the first match or cut the list
    // act alike on each run.
    std::sort(names.begin(), names.end());
    return names;
}

bool IsFileHeldByOtherProcess(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0)
        return false;
    const std::string self = std::to_string(::getpid());
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return false;
    bool held = false;
    while (!held) {
        dirent* entry = ::readdir(processes);
        if (!entry)
            break;
        if (!IsNumber(entry->d_name) || self == entry->d_name)
            continue;
        const std::string process = std::string("/proc/") + entry->d_name;
        held = HoldsOpen(process, file) || HoldsMapped(process, file);
    }
    ::closedir(processes);
    return held;
}

}  // namespace ZvDriverStore
