#include "mainwindow/SingleApplication.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "mainwindow/Diagnostics.h"

namespace {

const int WAIT_MS = 1000;

// A real folder (no link) of this user that no one else may enter.
bool IsOwnPrivateFolder(const QString& folder) {
    struct stat status;
    if (lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == getuid() && (status.st_mode & 077) == 0;
}

}  // namespace

QString SingleApplication::GetPrivateFolder() {
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && IsOwnPrivateFolder(runtime))
        return runtime;
    const QString folder = QDir::tempPath() + "/ZorvinView-" + QString::number(getuid());
    if (mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return IsOwnPrivateFolder(folder) ? folder : QString();
}

SingleApplication::SingleApplication(int& argc, char** argv, const QString& key) : QApplication(argc, argv) {
    const QString folder = GetPrivateFolder();
    if (folder.isEmpty()) {
        ZV_WARNING << "No private folder for the single-instance lock: this instance runs on its own.";
        return;
    }
    m_serverName = folder + "/" + key;
    m_lock.reset(new QLockFile(m_serverName + ".lock"));
    // Only a dead owner makes a lock stale, never its age: a long run keeps its lock.
    m_lock->setStaleLockTime(0);
    if (__TryLock()) {
        __Serve();
        return;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        m_running = true;
        return;
    }
    qDebug("Unable to create single instance.");
}

// A lock that names no owner (a start killed while writing it) is never taken for a running
// instance; in the private folder no one else can have left it.
bool SingleApplication::__TryLock() {
    if (m_lock->tryLock(0))
        return true;
    qint64 pid = 0;
    QString host, application;
    if (m_lock->error() != QLockFile::LockFailedError || m_lock->getLockInfo(&pid, &host, &application))
        return false;
    return m_lock->removeStaleLockFile() && m_lock->tryLock(0);
}

// The server is the user's alone; without it later starts cannot hand over, so a failure is said.
void SingleApplication::__Serve() {
    m_localServer = new QLocalServer(this);
    m_localServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_localServer, &QLocalServer::newConnection, this, &SingleApplication::receiveMessage);
    QLocalServer::removeServer(m_serverName);  // a socket file left by a crashed instance
    if (!m_localServer->listen(m_serverName))
        ZV_WARNING << "Failed to listen for other instances: " + m_localServer->errorString();
}

bool SingleApplication::sendMessage(const QString& message) {
    if (!m_running)
        return false;
    QLocalSocket socket(this);
    socket.connectToServer(m_serverName, QIODevice::WriteOnly);
    if (!socket.waitForConnected(WAIT_MS)) {
        qDebug() << socket.errorString();
        return false;
    }
    socket.write(message.toUtf8());
    if (!socket.waitForBytesWritten(WAIT_MS)) {
        qDebug() << socket.errorString();
        return false;
    }
    socket.disconnectFromServer();
    return true;
}

void SingleApplication::receiveMessage() {
    QLocalSocket* socket = m_localServer->nextPendingConnection();
    if (!socket)
        return;
    if (!socket->waitForReadyRead(WAIT_MS)) {
        qDebug() << socket->errorString();
        socket->deleteLater();
        return;
    }
    emit messageAvailable(QString::fromUtf8(socket->readAll()));
    socket->disconnectFromServer();
    socket->deleteLater();
}
