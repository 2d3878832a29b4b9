// INI settings kept by the rules every other store follows: only a regular file is read, and a
// write puts a whole new file in the old one's place, never through a link another user planted.
// QSettings reads and writes a private copy; it never touches the file itself. The copy's folder
// is locked while its store lives, so that a copy a killed process left is cleared by the first
// store of the next.
#pragma once

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>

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

    // Closing the descriptor drops the lock, also when the process is killed.
    class COwnerLock {
    public:
        explicit COwnerLock(const QString& folder);
        ~COwnerLock();
        COwnerLock(const COwnerLock&) = delete;
        COwnerLock& operator=(const COwnerLock&) = delete;

    private:
        int m_fd = -1;
    };

    QString m_path;
    QTemporaryDir m_copyFolder;
    COwnerLock m_owner;
    std::unique_ptr<QSettings> m_settings;
};
