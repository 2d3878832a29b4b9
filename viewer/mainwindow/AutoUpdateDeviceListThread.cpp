/*
 * Runs a worker loop that waits for requests, refreshes the device list through the manager and
 * signals after each one. The timer runs in the thread that owns this object, so its event only
 * queues a request; the update itself happens in run(). The queue between the two threads has its
 * own mutex.
 */
#include "mainwindow/AutoUpdateDeviceListThread.h"

#include <QMutexLocker>
#include <QTimerEvent>

#include "ZorvinViewDeviceModule/GcManager.h"

namespace {
const int kPollMs = 20;
const uint32_t kRequestWaitMs = 40;
const unsigned kUpdateTimeoutMs = 500;
}  // namespace

CAutoUpdateDeviceListThread::CAutoUpdateDeviceListThread(CGcManager* manager) : m_pManager(manager) {}

void CAutoUpdateDeviceListThread::StartAutoUpdate() {
    StopAutoUpdate();
    m_RequestEvent.Clear();
    QMutexLocker locker(&m_IntervalLock);
    m_nTimerId = startTimer(m_nInterval);
}

void CAutoUpdateDeviceListThread::StopAutoUpdate() {
    if (m_nTimerId != 0) {
        killTimer(m_nTimerId);
        m_nTimerId = 0;
    }
}

void CAutoUpdateDeviceListThread::Restart() {
    Stop();
    // Still set from Stop(), the event would end the new loop at once.
    m_StopEvent.Clear();
    start(QThread::InheritPriority);
}

void CAutoUpdateDeviceListThread::Stop() {
    m_StopEvent.Set();
    while (isRunning()) {
        QThread::msleep(kPollMs);
    }
}

void CAutoUpdateDeviceListThread::Request(const std::string& request) {
    {
        // The inner scope releases the lock before the event wakes the worker, which needs the
        // same lock.
        QMutexLocker locker(&m_RequestLock);
        m_Requests.push_back(request);
    }
    m_RequestEvent.Set();
}

void CAutoUpdateDeviceListThread::timerEvent(QTimerEvent*) {
    Request(REQUEST_ALL);
}

std::string CAutoUpdateDeviceListThread::__PopRequest() {
    QMutexLocker locker(&m_RequestLock);
    if (m_Requests.empty()) {
        return std::string();
    }
    const std::string request = m_Requests.front();
    m_Requests.pop_front();
    return request;
}

void CAutoUpdateDeviceListThread::run() {
    while (!m_StopEvent.Wait(0)) {
        // The bounded wait lets an idle worker see the stop event again after about 40 ms.
        if (!m_RequestEvent.Wait(kRequestWaitMs)) {
            continue;
        }
        if (__PopRequest() == REQUEST_ALL) {
            bool changed = false;
            m_pManager->UpdateDeviceList(kUpdateTimeoutMs, changed);
        }
        // Sent for other request texts too, and whether or not the update reported a change.
        emit SigDeviceListChanged();
    }
}
