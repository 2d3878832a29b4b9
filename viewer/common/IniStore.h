// INI settings kept by the rules every other store follows: only a regular file is read, and a
// write puts a whole new file in the old one's place, never through a link another user planted.
// QSettings reads and writes a private copy; it never touches the file itself. The copy's folder
// is locked while its store lives, so that a copy a killed process left is cleared by the first
// store of the next. The folder is held open and removed through its descriptor: a link or folder
// swapped in for it is never walked. A privileged program makes it only in a temporary folder no
// other user may change.
#pragma once

#include <QSettings>
#include <QString>

#include <memory>
#include <string>

class CIniStore {
public:
    // The settings of the file at path; a missing file, or one that may not be read, gives none.
    explicit CIniStore(const QString& path);
    QSettings& Settings() { return *m_settings; }
    // Puts the settings in the place of the file, making its folder when there is none (and in
    // the place of a file QSettings cannot parse); false with errno set when it could not.
    bool Save();

private:
    void __StartAfresh();

    // A new folder only this user may enter, in the temporary folder; it and its files go with it.
    class CCopyFolder {
    public:
        CCopyFolder();
        ~CCopyFolder();
        CCopyFolder(const CCopyFolder&) = delete;
        CCopyFolder& operator=(const CCopyFolder&) = delete;
        bool IsValid() const { return m_fd >= 0; }
        int Descriptor() const { return m_fd; }
        // Empty when the folder could not be made.
        QString FilePath(const QString& name) const;

    private:
        QString m_parentPath;  // before m_parent, which is opened by it
        int m_parent = -1;
        int m_fd = -1;
        std::string m_name;
    };

    // Closing the descriptor drops the lock, also when the process is killed.
    class COwnerLock {
    public:
        explicit COwnerLock(int folder);
        ~COwnerLock();
        COwnerLock(const COwnerLock&) = delete;
        COwnerLock& operator=(const COwnerLock&) = delete;

    private:
        int m_fd = -1;
    };

    QString m_path;
    CCopyFolder m_copyFolder;
    COwnerLock m_owner;
    std::unique_ptr<QSettings> m_settings;
};
