// The viewer's application object. The first instance holds a lock file named by the key and
// serves a local server of the same name; a later one hands its message over and ends. The lock
// dies with its process, so a crashed instance never blocks the next start.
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

signals:
    void messageAvailable(QString message);

public slots:
    void receiveMessage();

private:
    bool m_running = false;
    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_localServer = nullptr;
};
