// File operations confined to one root folder: every path must lie below the root, be
// made of plain names and cross no symbolic link; new files are created exclusively.
#pragma once

#include <string>

#include "os/Win32.h"

namespace ZvDriverStore {

// The system's code for the write that failed with errno: a full disk (or a file-size or
// quota limit) is said as such, other failures as access denied.
DWORD LastWriteError();

class CRootFiles {
public:
    explicit CRootFiles(const std::string& root);  // an absolute, link-free folder

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

    // The path lies below the root and no existing part of it is a symbolic link.
    bool IsInside(const std::string& path) const;
    // Creates the missing folders of the path (all of it).
    bool MakeFolders(const std::string& path) const;
    // A new file with the bytes; fails when a file of that name exists.
    bool CreateExclusive(const std::string& path, const std::string& bytes) const;
    // Writes the bytes to a new file beside the path, then renames it over the path.
    bool Replace(const std::string& path, const std::string& bytes) const;
    bool Read(const std::string& path, size_t limit, std::string& bytes) const;
    bool Delete(const std::string& path) const;
    bool RemoveFolder(const std::string& path) const;
    // Deletes the files of a folder (one level), then the folder.
    bool RemoveFolderAndFiles(const std::string& path) const;
    // Whether files can be made in the folder: it can be written, or it does not exist yet
    // and its nearest existing folder can.
    bool CanWriteIn(const std::string& folder) const;

private:
    std::string m_root;
};

}  // namespace ZvDriverStore
