// The worker that refreshes the device lists: it sleeps until asked, updates through the device
// module, and says so. A timer in the GUI thread asks every interval while auto-update is on.
#pragma once

#include <QMutex>
#include <QThread>
#include <deque>
#include <string>

#include "os/CountEvent.h"

class CGcManager;

class CAutoUpdateDeviceListThread : public QThread {
    Q_OBJECT
public:
    static constexpr const char* REQUEST_ALL = "All";

    explicit CAutoUpdateDeviceListThread(CGcManager* manager);

    void StartAutoUpdate();
    void StopAutoUpdate();
    bool IsAutoUpdating() const { return m_nTimerId != 0; }
    void Restart();
    void Stop();
    void Request(const std::string& request);

signals:
    void SigDeviceListChanged();

protected:
    void timerEvent(QTimerEvent* event) override;
    void run() override;

private:
    std::string __PopRequest();

    CGcManager* m_pManager;
    int m_nInterval = 10000;
    mutable QMutex m_IntervalLock;
    int m_nTimerId = 0;
    GenICam::Client::CCountEvent m_StopEvent;
    GenICam::Client::CCountEvent m_RequestEvent;
    std::deque<std::string> m_Requests;
    QMutex m_RequestLock;
};
