// Small file helpers. Paths may separate folders with '/' or '\'.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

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

// Whether the caller runs as root or set-uid or set-gid: such a caller trusts nothing another
// user could have put in its way.
bool RunsPrivileged();

// Whether a user other than root and the caller may write what has this status: it is theirs, or
// everybody or a group other than root's and the caller's may write it. A set-uid or set-gid
// caller counts only root as trusted: what is not root's, or a group other than root's may write.
bool OthersMayWrite(const struct stat& status);

// Paths below are walked one name at a time with descriptors, so that nothing swapped in while
// they are walked is reached, and a link is followed only where the kernel's protected_symlinks
// rule would follow it: a link in a sticky folder that everybody may write (as /tmp), owned
// neither by the caller nor by the folder's owner, is one another user may have planted and is
// refused with errno EACCES, wherever it stands on the path. A privileged caller follows only
// links of root's or its own, in any folder.

// Opens a regular file for reading; a FIFO, device or folder under the name is never opened in a
// way that could block or have effects. Without followLinks a link under the name is refused too.
// -1 with errno set otherwise: EINVAL for anything that is not a regular file.
int OpenRegularFile(const std::string& path, bool followLinks);
// Opens, following links, a regular file that no user other than root and the caller could have
// changed or put in the path's way: every link on the way is theirs, every folder is theirs and
// only they may write it (or it is sticky, theirs and so is the entry walked through it), and so
// are the file and the folder holding it. EACCES when another user could have had a hand in it.
// What is read or loaded through the descriptor is what was judged.
int OpenTrustedFile(const std::string& path);
// The folder holding such a file, judged the same way and held open, and the file's name in it;
// -1 with errno set as above. A module loaded as <the folder's descriptor>/<name> is the judged
// file (nobody else may change what that folder holds), and its $ORIGIN is that same folder, so
// that the libraries beside it are found as they would be by its path.
int OpenTrustedFolderOf(const std::string& path, std::string& name);
// Opens, following links, a folder in which no user other than root and the caller could change
// or swap what the caller makes: the way to it is judged as above, and only they may write it, or
// it is sticky and theirs (as /tmp). EACCES when another user could have had a hand in it.
int OpenTrustedFolder(const std::string& path);
// The whole of a regular file of at most limit bytes; false with errno set otherwise: EINVAL for
// anything that is not a regular file, EFBIG for a larger file.
bool ReadRegularFile(const std::string& path, size_t limit, bool followLinks, std::string& bytes);

// Makes the folder at path and every missing folder on the way (as mkdir -p, with the umask's
// permissions), following links by the rule above: a folder is never made where a link another
// user planted leads. True when the folder is there; false with errno set otherwise.
bool MakeFolders(const std::string& path);

enum REPLACE_RESULT { REPLACE_DONE, REPLACE_OPEN_FAILED, REPLACE_WRITE_FAILED };

// Files replaced in a burst are made durable a few at a time behind the replaces, and never show
// under their names before their bytes are on the disk: a replace handed one writes its file
// beside the name, starts its writeback and hands it over. The sync-later's placing thread syncs
// each file's own data, in order, and only then renames it into place; its syncing thread syncs
// the folders of what was renamed every second, and Flush does so at once. Only the burst's own
// files and folders are synced, never the whole file system, and placing goes on while a sync
// waits for a slow disk. A crash thus loses at most the last seconds of a burst, and what it
// loses stays as temporaries beside the names, which a later run removes. Replaces may hand files
// over from several threads at once; one waits while many are still to be placed.
class CSyncLater {
public:
    CSyncLater();
    ~CSyncLater();  // flushes
    CSyncLater(const CSyncLater&) = delete;
    CSyncLater& operator=(const CSyncLater&) = delete;
    // Takes the written file's descriptor; the temporary is renamed to name in folder.
    void Hold(int folder, int file, const std::string& temporary, const std::string& name);
    // Waits until every file handed over is in place, then syncs; false with errno set when a
    // write, a rename or a sync failed since the last flush (a write the disk refused after the
    // fact). lost, when given, is the number of files handed over since the last flush that never
    // got their names.
    bool Flush(uint64_t* lost = nullptr);
    // Runs before each sync of folders, on the thread that syncs: tests stand in a slow disk with it.
    static void SetSyncHook(void (*hook)());

private:
    struct HELD {
        int folder;  // a descriptor of its own
        int file;
        std::string temporary;
        std::string name;
    };
    void __RunPlacing();
    void __RunSyncing();
    void __Place(const HELD& held);
    void __Sync(std::unique_lock<std::mutex>& lock);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<HELD> m_held;         // handed over, to be placed in order
    uint64_t m_handed = 0;           // files handed over so far
    uint64_t m_placed = 0;           // of which placed (or failed)
    uint64_t m_lost = 0;             // failed since the last flush
    std::vector<int> m_folders;      // one descriptor for each folder placed into since the last sync
    bool m_syncing = false;
    bool m_stopping = false;
    int m_error = 0;                 // the first failure since the last flush
    std::chrono::steady_clock::time_point m_lastSync;
    std::thread m_placer;
    std::thread m_syncer;
};

// Puts bytes in the place of the file at path so that the previous file survives any failure
// (a full disk, a killed process): they go to a new file under an unpredictable name beside it,
// which only the caller may open until it is complete and given the old file's permissions (the
// umask's for a new one); it is synced and renamed over it, and the folder is synced after.
// Through a trusted link the file it names is replaced and the link stays. Only a regular file of
// the caller's that the caller may write is replaced: anything else under the name is refused as
// an open failure (errno EINVAL for what is not a regular file, EACCES otherwise), and nothing is
// ever written through the name itself. Temporary files that killed runs of the caller left
// beside the target are removed: those named for this host's boot and pid namespace once their
// process is gone, any other (a container's, another host's on a shared folder) only once a day
// old, since its pid means nothing here. errno tells why it failed. Handed a sync-later, the file
// is put in place by it, soon after the return.
REPLACE_RESULT ReplaceFile(const std::string& path, const void* data, size_t size, CSyncLater* later = nullptr);
REPLACE_RESULT ReplaceFile(const std::string& path, const std::string& bytes);

// What a failure of the helpers above with this errno means, for a message: "not a regular file"
// for EINVAL (what they refuse), the system's words otherwise.
std::string FileErrorText(int error);

// Syncs the folder that holds path, so that a new name or a rename in it survives a power loss.
bool SyncFolderOf(const std::string& path);

}  // namespace Client
}  // namespace GenICam
