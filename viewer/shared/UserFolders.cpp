/*
 * Chooses the folders and files for settings, state and saved pictures. Settings paths depend on a
 * write check of the program's path: if it fails, the user's configuration folder takes over.
 * Nothing is created here, so a returned path may not exist yet.
 */
#include "shared/UserFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace MainSpace {

namespace {

QString UserFolder(const char* variable, const QString& belowHome) {
    QString base = QString::fromLocal8Bit(qgetenv(variable));
    // An unset variable and an empty one both lead to the home folder.
    if (base.isEmpty())
        base = QDir::homePath() + "/" + belowHome;
    return base + "/ZorvinView";
}

}  // namespace

QString GetUserConfigFolder() {
    return UserFolder("XDG_CONFIG_HOME", ".config");
}

QString GetUserStateFolder() {
    return UserFolder("XDG_STATE_HOME", ".local/state");
}

// The nearest part of the path that exists decides: a file must be writable, a folder must let
// entries be made in it.
bool CanBeWritten(const QString& path) {
    QFileInfo existing(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // With only /a present, /a/b/c.ini climbs to /a, and that folder's permissions decide.
    while (!existing.exists() && !existing.isRoot())
        existing = QFileInfo(existing.absolutePath());
    const QByteArray name = QFile::encodeName(existing.absoluteFilePath());
    if (existing.isDir())
        return ::access(name.constData(), W_OK | X_OK) == 0;
    // An existing file reached by climbing stands where a folder is needed, so only the requested
    // file itself may pass.
    return existing.absoluteFilePath() == QFileInfo(path).absoluteFilePath() && ::access(name.constData(), W_OK) == 0;
}

QString GetWritableSettingsPath(const QString& programPath) {
    if (CanBeWritten(programPath))
        return programPath;
    return GetUserConfigFolder() + "/" + QFileInfo(programPath).fileName();
}

QString GetReadableSettingsPath(const QString& programPath) {
    const QString own = GetWritableSettingsPath(programPath);
    return QFileInfo::exists(own) ? own : programPath;
}

QString GetUserSaveFolder() {
    // Qt may name a folder that does not exist, hence the check below.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

}  // namespace MainSpace
