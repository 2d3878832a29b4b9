/*
 * Snapshots the store as a tree of hard links and uses that tree to keep or reverse a run's
 * changes. Begin takes the run lock, builds the links in journal.new and renames it to journal, so
 * a half-built tree never bears the final name. Undo compares store and notes by path and inode,
 * repairs the differences and finishes through Keep, which renames the notes away before deleting
 * them. These const methods share one lock descriptor, open until the destructor closes it.
 */
#include "StoreJournal.h"

#include "os/FileUtil.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

namespace ZvDriverStore {

namespace {

// The folders the store writes in, and the install record at the top of the root.
const char* const FOLDERS[] = {"windows", "etc", "devices", "registry", "netcfg"};
const char* const RECORD_PATTERN = "InstallConfig.ini*";
// Serialise holders only; they die with their holders and are never rolled back.
const char* const WRITE_LOCK = "netcfg/writelock";
const char* const RUN_LOCK = "run.lock";

// lstat does not follow links, so a link to a folder is no folder here, and __Walk and __Drop do
// not leave the tree through one.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Compares device and inode, not contents: a file written in place would change its noted copy too
// and pass as unchanged. A missing file on either side gives false.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

std::string CStoreJournal::__Folder(const char* suffix) const {
    return m_files.Path(std::string("journal") + suffix);
}

CStoreJournal::~CStoreJournal() {
    if (m_runLock >= 0)
        ::close(m_runLock);
}

bool CStoreJournal::__HoldRuns() const {
    if (m_runLock >= 0)
        return true;
    const std::string path = m_files.Path(RUN_LOCK);
    // Another try is made only when the lock was won on a file since replaced at the path; a
    // refused lock ends the loop at once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        m_runLock = m_files.OpenLockFile(path);
        if (m_runLock < 0)
            return false;
        const bool locked = ::flock(m_runLock, LOCK_EX | LOCK_NB) == 0;
        if (locked && CRootFiles::IsLockFileAt(m_runLock, path))
            return true;
        ::close(m_runLock);
        m_runLock = -1;
        if (!locked)
            return false;
    }
    return false;
}

bool CStoreJournal::__Exists() const {
    return IsFolder(__Folder(""));
}

bool CStoreJournal::IsLeftOver() const {
    return __Exists() && __HoldRuns();
}

DWORD CStoreJournal::Begin() const {
    if (!__HoldRuns())
        return ZvOS::ERROR_BUSY;
    // Remains of a killed Begin or Keep, cleared only under the lock, as they could otherwise
    // belong to a run still at work.
    __Drop(__Folder(".new"));
    __Drop(__Folder(".old"));
    if (__Exists())
        return ZvOS::ERROR_ALREADY_EXISTS;
    std::vector<std::string> folders, files;
    __List(m_files.Root(), folders, files);
    const std::string notes = __Folder(".new");
    bool noted = ::mkdir(notes.c_str(), 0700) == 0;
    // __List gives parents first, so etc exists before etc/a is made in it.
    for (size_t i = 0; noted && i < folders.size(); ++i)
        noted = ::mkdir((notes + "/" + folders[i]).c_str(), 0755) == 0;
    for (size_t i = 0; noted && i < files.size(); ++i)
        noted = ::link(m_files.Path(files[i]).c_str(), (notes + "/" + files[i]).c_str()) == 0;
    noted = noted && ::rename(notes.c_str(), __Folder("").c_str()) == 0;
    if (noted) {
        GenICam::Client::SyncFolderOf(__Folder(""));  // the notes stand from now on, power loss or not
        return 0;
    }
    // Taken before __Drop, whose own calls may overwrite errno.
    const DWORD error = LastWriteError();
    __Drop(notes);
    return error;
}

DWORD CStoreJournal::Keep() const {
    if (!__Exists())
        return 0;
    // Deleting in place could be cut short, and Undo would then take files already gone from the
    // notes for new ones and delete them from the store. A leftover journal.old is cleared by the
    // next Begin.
    if (::rename(__Folder("").c_str(), __Folder(".old").c_str()) != 0)
        return LastWriteError();
    GenICam::Client::SyncFolderOf(__Folder(""));  // a power loss can no longer bring the notes back
    __Drop(__Folder(".old"));
    return 0;
}

DWORD CStoreJournal::Undo(std::vector<UNDO_LEFT>& left) const {
    left.clear();
    if (!__Exists())
        return 0;
    if (!__HoldRuns())
        return ZvOS::ERROR_BUSY;
    const std::string notes = __Folder("");
    std::vector<std::string> folders, files, notedFolders, notedFiles;
    __List(m_files.Root(), folders, files);
    __List(notes, notedFolders, notedFiles);
    const std::set<std::string> noted(notedFiles.begin(), notedFiles.end());
    const std::set<std::string> notedFolderSet(notedFolders.begin(), notedFolders.end());
    // A file unknown to the notes is deleted; one whose inode differs is put back: noted as inode
    // 7 and now 9, it was replaced. Equal inodes need no work.
    for (const std::string& file : files) {
        DWORD error = 0;
        if (!noted.count(file))
            error = ::unlink(m_files.Path(file).c_str()) == 0 || errno == ENOENT ? 0 : LastWriteError();
        else if (!SameFile(m_files.Path(file), notes + "/" + file))
            error = __PutBack(file);
        if (error != 0)
            left.push_back(UNDO_LEFT{m_files.Path(file), error});
    }
    // Folders come back before the missing files, since __PutBack makes its link inside the target
    // folder.
    for (const std::string& folder : notedFolders) {
        if (::mkdir(m_files.Path(folder).c_str(), 0755) != 0 && errno != EEXIST)
            left.push_back(UNDO_LEFT{m_files.Path(folder), LastWriteError()});
    }
    for (const std::string& file : notedFiles) {
        const DWORD error = IsFile(m_files.Path(file)) ? 0 : __PutBack(file);
        if (error != 0)
            left.push_back(UNDO_LEFT{m_files.Path(file), error});
    }
    // A new folder that holds what is never noted (the write lock, a link) stays.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        // Going backwards reaches etc/a/b before etc/a, as rmdir only takes empty folders.
        if (!notedFolderSet.count(*folder) && ::rmdir(m_files.Path(*folder).c_str()) != 0 && errno != ENOENT &&
            errno != ENOTEMPTY && errno != EEXIST)
            left.push_back(UNDO_LEFT{m_files.Path(*folder), LastWriteError()});
    }
    // The notes go only after a complete undo, so a partial one can be run again.
    return left.empty() ? Keep() : left.front().error;
}

// Through a new link beside the file and a rename, so the file is never missing; a link left
// by a killed undo is new to the notes and goes with the next undo.
DWORD CStoreJournal::__PutBack(const std::string& relative) const {
    const std::string path = m_files.Path(relative);
    const std::string link = path + ".undo";
    ::unlink(link.c_str());
    if (::link((__Folder("") + "/" + relative).c_str(), link.c_str()) != 0)
        return LastWriteError();
    if (::rename(link.c_str(), path.c_str()) == 0)
        return 0;
    const DWORD error = LastWriteError();
    ::unlink(link.c_str());
    return error;
}

void CStoreJournal::__List(const std::string& base, std::vector<std::string>& folders,
                           std::vector<std::string>& files) const {
    for (const char* folder : FOLDERS)
        __Walk(base, folder, folders, files);
    for (const std::string& name : FindFiles(base, RECORD_PATTERN)) {
        if (IsFile(base + "/" + name))
            files.push_back(name);
    }
}

// Folders before what they hold; links and other kinds of entries are left alone.
void CStoreJournal::__Walk(const std::string& base, const std::string& relative, std::vector<std::string>& folders,
                           std::vector<std::string>& files) const {
    const std::string path = base + "/" + relative;
    // Left out of both lists, the lock is neither linked nor deleted as new.
    if (relative == WRITE_LOCK)
        return;
    if (IsFile(path)) {
        files.push_back(relative);
        return;
    }
    if (!IsFolder(path))
        return;
    folders.push_back(relative);
    for (const std::string& name : FindFiles(path, "*"))
        __Walk(base, relative + "/" + name, folders, files);
}

// Deletes links without following them and ignores errors. For a noted file only this name goes;
// the store's own name keeps the bytes.
void CStoreJournal::__Drop(const std::string& folder) const {
    if (!IsFolder(folder)) {
        ::unlink(folder.c_str());
        return;
    }
    for (const std::string& name : FindFiles(folder, "*"))
        __Drop(folder + "/" + name);
    ::rmdir(folder.c_str());
}

}  // namespace ZvDriverStore
