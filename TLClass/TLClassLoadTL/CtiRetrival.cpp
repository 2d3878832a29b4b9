/*
 * Turns producer file names into full paths. The folders come from the environment variable, with
 * the host program's folder added at the end; each name is tried in the folders in that order, and
 * the first file that exists and passes the check for privileged programs is taken. A missing
 * variable, or no file for any name, ends in an exception.
 */
#include "TLClassLoadTL/CtiRetrival.h"

#include <sys/stat.h>
#include <unistd.h>

#include "TLClassMain/Environment.h"
#include "TLClassMain/StringHelper.h"
#include "TLClassMain/ZvException.h"
#include "os/FileUtil.h"
#include "os/Win32.h"

namespace {

const char* const kGenTLPathVariable = "GENICAM_GENTL64_PATH";

std::string HostProgramFolder() {
    char path[1024] = {0};
    const DWORD length = ZvOS::GetModuleFileNameA(nullptr, path, sizeof(path));
    // A length that fills the buffer means the path may be cut off, so it counts as no path and
    // the folder is left out.
    const std::string program(path, length < sizeof(path) ? length : 0);
    const std::string::size_type slash = program.rfind('/');
    // Keeps the slash: "/opt/app/run" gives "/opt/app/".
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

bool IsFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// A privileged program loads no producer that another user could have put there or changed; the
// load judges the file it opens again (CGenTLLib).
bool MayLoad(const std::string& path) {
    if (!GenICam::Client::RunsPrivileged()) {
        return true;
    }
    // Opened just for the verdict; the descriptor is closed at once, as the caller needs only a
    // yes or no.
    const int opened = GenICam::Client::OpenTrustedFile(path);
    if (opened >= 0) {
        close(opened);
        return true;
    }
    ZvOS::OutputDebugStringA((std::string(kGenTLPathVariable) + ": producer \"" + path +
                              "\" skipped: another user may change it or its folder\n").c_str());
    return false;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    // The directory must not be empty, as back() needs a character; __GetTLDirectoryPath drops
    // empty entries for both of its sources.
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace

std::vector<std::string> CCtiRetrival::GetTLFilePaths(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    __GetFilePath(names, __GetTLDirectoryPath(), paths);
    return paths;
}

std::vector<std::string> CCtiRetrival::__GetTLDirectoryPath() {
    std::string value;
    if (!GetEnvironment(kGenTLPathVariable, value)) {
        throw CUnexpectedError("Failed to get GenTL path", __FILE__, __LINE__, "CCtiRetrival::__GetTLDirectoryPath");
    }
    // Entries are separated by ":" (";" accepted too); an empty entry would name the root folder, so it is skipped.
    // A relative entry would load producers from whatever the current folder is: skipped too.
    std::vector<std::string> directories;
    // Both separators may be mixed: "/a:/b;c" yields "/a" and "/b", and the relative "c" is
    // dropped.
    for (const std::string& group : SplitString(value, ";")) {
        for (const std::string& entry : SplitString(group, ":")) {
            if (entry.empty()) {
                continue;
            }
            if (entry.front() != '/') {
                ZvOS::OutputDebugStringA(
                    (std::string(kGenTLPathVariable) + ": relative folder \"" + entry + "\" skipped\n").c_str());
                continue;
            }
            directories.push_back(entry);
        }
    }
    const std::string programFolder = HostProgramFolder();
    if (!programFolder.empty()) {
        directories.push_back(programFolder);
    }
    return directories;
}

void CCtiRetrival::__GetFilePath(const std::vector<std::string>& names, const std::vector<std::string>& directories,
                                 std::vector<std::string>& paths) {
    paths.clear();
    for (const std::string& name : names) {
        for (const std::string& directory : directories) {
            const std::string candidate = JoinPath(directory, name);
            // A refused file does not end the search; a later folder may still supply the name.
            if (IsFile(candidate) && MayLoad(candidate)) {
                paths.push_back(candidate);
                break;
            }
        }
    }
    // A name found nowhere is left out silently while others are found, so paths can be shorter
    // than names.
    if (paths.empty()) {
        throw CNotFoundTLError("Not found TL library", __FILE__, __LINE__, "CCtiRetrival::__GetFilePath");
    }
}
