// Polls the node maps of one feature tree on every tick the GUI thread's timer gives.
#pragma once

#include <GenApi/GenApi.h>
#include <os/CountEvent.h>

#include <QThread>
#include <vector>

class CPollingThread : public QThread {
public:
    CPollingThread(const std::vector<GenApi::INodeMap*>& nodeMaps, QObject* parent);
    ~CPollingThread() override;

    // Run on the thread object's own (GUI) thread: (re)starts or stops the 500 ms tick timer.
    void StartTimer();
    void StopTimer();
    bool IsTimerRunning() const { return m_TimerId != 0; }
    // Sets the stop event; run() returns after the pass in progress.
    void SetStopEvent() { m_StopEvent.Set(); }

protected:
    void timerEvent(QTimerEvent* event) override;
    void run() override;

private:
    std::vector<GenApi::INodeMap*> m_NodeMaps;
    GenICam::Client::CCountEvent m_StopEvent;
    GenICam::Client::CCountEvent m_TickEvent;
    int m_TimerInterval = 500;
    int m_TimerId = 0;
};
