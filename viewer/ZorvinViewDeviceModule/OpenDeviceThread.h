// Opens one device off the GUI thread, so that the window keeps painting while a slow camera
// answers.
#pragma once

#include <QMutex>
#include <QThread>
#include <string>

#include "ZorvinViewDeviceModule/GcManager.h"

class COpenDeviceThread : public QThread {
public:
    // The device is fixed here: a selection change during the open does not redirect it.
    COpenDeviceThread(CGcManager* manager, const CDevicePointer& device, int openMode);
    ~COpenDeviceThread() override;

    bool GetResult() const;
    std::string GetErrorText() const;

protected:
    void run() override;

private:
    const int m_WaitInterval = 20;
    CGcManager* m_Manager;
    CDevicePointer m_Device;
    int m_OpenMode;
    bool m_Result = false;
    mutable QMutex m_ResultLock;
    std::string m_ErrorText;
    mutable QMutex m_ErrorTextLock;
};
