/*
 * Runs CGcManager::OpenDevice on a worker thread and keeps the outcome for its owner. The result
 * and the error text are stored under separate locks, so read them once the thread has finished.
 */
#include "ZorvinViewDeviceModule/OpenDeviceThread.h"

#include <QMutexLocker>

COpenDeviceThread::COpenDeviceThread(CGcManager* manager, const CDevicePointer& device, int openMode)
    : m_Manager(manager), m_Device(device), m_OpenMode(openMode) {}

COpenDeviceThread::~COpenDeviceThread() {
    // run() uses the members, so destruction polls every 20 ms until it has returned.
    while (isRunning()) {
        QThread::msleep(m_WaitInterval);
    }
}

bool COpenDeviceThread::GetResult() const {
    QMutexLocker locker(&m_ResultLock);
    return m_Result;
}

std::string COpenDeviceThread::GetErrorText() const {
    QMutexLocker locker(&m_ErrorTextLock);
    return m_ErrorText;
}

void COpenDeviceThread::run() {
    std::string error;
    const bool result = m_Manager->OpenDevice(m_Device, m_OpenMode, error);
    {
        QMutexLocker locker(&m_ResultLock);
        m_Result = result;
    }
    QMutexLocker locker(&m_ErrorTextLock);
    m_ErrorText = error;
}
