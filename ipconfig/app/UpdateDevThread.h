// The worker that updates the device list, once or until a camera is found again.
#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <string>

namespace GenICam {
namespace Client {
class CDeviceManager;
class CDevice;
}  // namespace Client
}  // namespace GenICam

class CUpdateDevThread : public QThread {
public:
    static constexpr int WAIT_FOR_DEVICE_MS = 25000;

    // Mode 0: one update. Mode 1 with a device: updates until its ID is listed again or 25 s passed.
    CUpdateDevThread(GenICam::Client::CDeviceManager* manager, int mode, const GenICam::Client::CDevice* device);
    ~CUpdateDevThread() override;

    bool IsSucceeded();
    QByteArray GetErrorText();
    void Stop() { m_running = false; }

protected:
    void run() override;

private:
    void __Update();

    GenICam::Client::CDeviceManager* m_manager;
    int m_mode;
    std::string m_deviceID;
    bool m_hasDevice;
    std::atomic<bool> m_running{false};
    QMutex m_successLock;
    bool m_succeeded = true;
    QMutex m_errorLock;
    QByteArray m_errorText;
};
