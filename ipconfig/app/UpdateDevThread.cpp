/*
 * Runs the manager's device list update off the GUI thread and keeps the outcome for the thread
 * that started it. A run makes either one update or repeated ones until the wanted ID is listed,
 * the time is up or a stop is asked for. Result and error text have a lock each, so they can be
 * read while the worker runs.
 */
#include "UpdateDevThread.h"

#include <QElapsedTimer>

#include "DeviceManager.h"

using GenICam::Client::CDevice;
using GenICam::Client::CDeviceManager;

namespace {
constexpr int SLEEP_STEP_MS = 20;
constexpr unsigned UPDATE_TIMEOUT_MS = 500;
}  // namespace

CUpdateDevThread::CUpdateDevThread(CDeviceManager* manager, int mode, const CDevice* device)
    // The ID is copied now: the updates replace the device object.
    : m_manager(manager), m_mode(mode), m_deviceID(device ? device->GetID() : std::string()), m_hasDevice(device) {}

CUpdateDevThread::~CUpdateDevThread() {
    m_running = false;
    while (isRunning()) msleep(SLEEP_STEP_MS);
}

bool CUpdateDevThread::IsSucceeded() {
    QMutexLocker guard(&m_successLock);
    return m_succeeded;
}

QByteArray CUpdateDevThread::GetErrorText() {
    QMutexLocker guard(&m_errorLock);
    return m_errorText;
}

void CUpdateDevThread::__Update() {
    if (m_manager->UpdateDeviceList(UPDATE_TIMEOUT_MS) == 0) return;
    const std::string text = m_manager->GetLastErrorText();
    {
        // The text is stored before the flag falls, so whoever sees the failure also finds its
        // text.
        QMutexLocker guard(&m_errorLock);
        m_errorText = QByteArray(text.c_str());
    }
    QMutexLocker guard(&m_successLock);
    // One failed round marks the whole run as failed; a later good round does not set it back.
    m_succeeded = false;
}

void CUpdateDevThread::run() {
    if (m_mode == 0) {
        __Update();
        return;
    }
    if (!m_hasDevice) return;
    QElapsedTimer stopwatch;
    stopwatch.start();
    m_running = true;
    while (m_running) {
        __Update();
        // The time is tested only between rounds, so at least one update runs and the last may end
        // after the limit.
        if (m_manager->FindDeviceByID(m_deviceID, nullptr) || stopwatch.elapsed() > WAIT_FOR_DEVICE_MS)
            m_running = false;
    }
}
