#include "mainwindow/SingleApplication.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include "mainwindow/Diagnostics.h"

namespace {
const int WAIT_MS = 1000;
}

SingleApplication::SingleApplication(int& argc, char** argv, const QString& key)
    : QApplication(argc, argv), m_key(key), m_lock(new QLockFile(QDir::tempPath() + "/" + key + ".lock")) {
    // Only a dead owner makes a lock stale, never its age: a long run keeps its lock.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_localServer = new QLocalServer(this);
        connect(m_localServer, &QLocalServer::newConnection, this, &SingleApplication::receiveMessage);
        QLocalServer::removeServer(m_key);  // a socket file left by a crashed instance
        m_localServer->listen(m_key);
        return;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        m_running = true;
        return;
    }
    qDebug("Unable to create single instance.");
}

bool SingleApplication::sendMessage(const QString& message) {
    if (!m_running)
        return false;
    QLocalSocket socket(this);
    socket.connectToServer(m_key, QIODevice::WriteOnly);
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
