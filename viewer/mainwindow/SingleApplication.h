// The viewer's application object. The first instance of a user holds a lock file named by the
// key and serves a local server of the same name, both in a folder private to the user; a later
// one of the same user hands its message over and ends. The lock dies with its process, so a
// crashed instance never blocks the next start, and no other user's files can stop a start.
#pragma once

#include <QApplication>
#include <QLockFile>
#include <QString>
#include <memory>

class QLocalServer;

class SingleApplication : public QApplication {
    Q_OBJECT
public:
    SingleApplication(int& argc, char** argv, const QString& key);
    bool isRunning() const { return m_running; }
    // Delivers the text to the running instance; false when none runs or delivery fails.
    bool sendMessage(const QString& message);
    // $XDG_RUNTIME_DIR when it is the user's own folder, else $TMPDIR/ZorvinView-<uid> made
    // for the user alone; empty when neither can be had.
    static QString GetPrivateFolder();

signals:
    void messageAvailable(QString message);

public slots:
    void receiveMessage();

private:
    bool __TryLock();
    void __Serve();

    bool m_running = false;
    QString m_serverName;  // the socket's full path
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_localServer = nullptr;
};
