// What the store held before a run changed it, so that a run that failed or was killed can
// be rolled back, also by the next run. Files are kept as hard links: every change replaces a
// file through a new one and a rename, so a link still holds the old bytes, and putting them
// back takes no free space.
#pragma once

#include <string>
#include <vector>

#include "RootFiles.h"
#include "driverstore/DriverStore.h"

namespace ZvDriverStore {

// One run at a time changes the store: the run holds a lock on the root folder until its process
// ends, so notes left behind are a dead run's, never those of a run still at work.
class CStoreJournal {
public:
    explicit CStoreJournal(const CRootFiles& files) : m_files(files) {}
    ~CStoreJournal();
    CStoreJournal(const CStoreJournal&) = delete;
    CStoreJournal& operator=(const CStoreJournal&) = delete;

    // Notes every file of the store; on failure nothing is noted and the error is returned
    // (ERROR_BUSY while another run changes the store).
    DWORD Begin() const;
    // Forgets the notes: the changes stay.
    DWORD Keep() const;
    // Notes left by a run that has ended.
    bool IsLeftOver() const;
    // Puts the store back as noted: files the run added go, files it replaced or removed come
    // back, folders it made go. The notes are kept while anything is left.
    DWORD Undo(std::vector<UNDO_LEFT>& left) const;

private:
    // The notes ("journal"), while they are written (".new") and while they are dropped (".old").
    std::string __Folder(const char* suffix) const;
    // The store's folders and the install record below the base, as paths relative to it.
    void __List(const std::string& base, std::vector<std::string>& folders, std::vector<std::string>& files) const;
    void __Walk(const std::string& base, const std::string& relative, std::vector<std::string>& folders,
                std::vector<std::string>& files) const;
    void __Drop(const std::string& folder) const;
    DWORD __PutBack(const std::string& relative) const;

    bool __Exists() const;
    bool __HoldRuns() const;

    const CRootFiles& m_files;
    mutable int m_runLock = -1;
};

}  // namespace ZvDriverStore
