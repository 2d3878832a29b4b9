// Finds the producer files: the directories of GENICAM_GENTL64_PATH, then the host program's folder.
#pragma once

#include <string>
#include <vector>

class CCtiRetrival {
public:
    // One full path per name found, in the order of the names; the first directory holding a name wins.
    static std::vector<std::string> GetTLFilePaths(const std::vector<std::string>& names);

private:
    static std::vector<std::string> __GetTLDirectoryPath();
    static void __GetFilePath(const std::vector<std::string>& names, const std::vector<std::string>& directories,
                              std::vector<std::string>& paths);
};
