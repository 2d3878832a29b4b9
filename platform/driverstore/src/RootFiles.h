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
    // A new file with the bytes, synced; fails when a file of that name exists.
    bool CreateExclusive(const std::string& path, const std::string& bytes) const;
    // Writes the bytes to a new file beside the path, synced, then renames it over the path and
    // syncs the folder: a power loss leaves the old file or the new one, never an empty one.
    bool Replace(const std::string& path, const std::string& bytes) const;
    bool Read(const std::string& path, size_t limit, std::string& bytes) const;
    bool Delete(const std::string& path) const;
    bool RemoveFolder(const std::string& path) const;
    // Deletes the files of a folder (one level), then the folder.
    bool RemoveFolderAndFiles(const std::string& path) const;
    // Whether files can be made in the folder: it can be written, or it does not exist yet
    // and its nearest existing folder can.
    bool CanWriteIn(const std::string& folder) const;
    // A descriptor of the lock file at the path, made if missing, that only the store's owner may
    // open: a lock file others could open (and flock) is put aside for a new one. -1 on failure.
    int OpenLockFile(const std::string& path) const;
    // Whether the locked descriptor is still the file at the path (another run may have put a
    // looser file aside between the open and the lock).
    static bool IsLockFileAt(int fd, const std::string& path);

private:
    std::string m_root;
};

}  // namespace ZvDriverStore
