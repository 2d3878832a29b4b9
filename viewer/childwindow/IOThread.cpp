#include "childwindow/IOThread.h"

#include <QMutexLocker>

#include "mainwindow/Diagnostics.h"

CIOThread::CIOThread() : m_rawImage(new CRawImage) { start(); }

CIOThread::~CIOThread() { Quit(); }

void CIOThread::SaveImage(const QImage& image, const QString& path) {
    {
        QMutexLocker lock(&m_imageLock);
        m_image = image.copy();  // never shares the caller's pixels
    }
    {
        QMutexLocker lock(&m_pathLock);
        m_path = path;
    }
    _SetCommand(IO_CMD_SAVE_IMAGE);
    m_wakeUp.wakeOne();
}

void CIOThread::SaveRawImage(const CRawImage& rawImage, const QString& path) {
    {
        QMutexLocker lock(&m_rawImageLock);
        m_rawImage.reset(new CRawImage(rawImage));  // an empty post stays empty, unlike an assignment
    }
    {
        QMutexLocker lock(&m_pathLock);
        m_path = path;
    }
    _SetCommand(IO_CMD_SAVE_RAW_IMAGE);
    m_wakeUp.wakeOne();
}

int CIOThread::GetCommand() {
    QMutexLocker lock(&m_commandLock);
    return m_command;
}

void CIOThread::_SetCommand(int command) {
    QMutexLocker lock(&m_commandLock);
    m_command = command;
}

// The quit is posted only over an idle command, so that a save posted just before is written,
// not replaced; between tries the caller sleeps in the wait instead of spinning.
void CIOThread::Quit() {
    while (isRunning()) {
        {
            QMutexLocker lock(&m_commandLock);
            if (m_command == IO_CMD_NONE)
                m_command = IO_CMD_QUIT;
        }
        m_wakeUp.wakeOne();
        wait(10);
    }
}

void CIOThread::run() {
    for (;;) {
        const int command = __WaitCommand(50);
        switch (command) {
            case IO_CMD_NONE:
                continue;
            case IO_CMD_QUIT:
                return;
            case IO_CMD_SAVE_IMAGE:
                __SaveImage();
                break;
            case IO_CMD_SAVE_RAW_IMAGE:
                __SaveRawImage();
                break;
            default:
                ZV_WARNING << "Unknown command";
                break;
        }
        _SetCommand(IO_CMD_NONE);
    }
}

// A wake and a time-out are alike: a missed wake costs at most one period.
int CIOThread::__WaitCommand(unsigned long milliseconds) {
    QMutexLocker lock(&m_waitLock);
    m_wakeUp.wait(&m_waitLock, milliseconds);
    return GetCommand();
}

QString CIOThread::__GetPath() {
    QMutexLocker lock(&m_pathLock);
    return m_path;
}

void CIOThread::__SaveImage() {
    const QString path = __GetPath();
    QImage image;
    {
        QMutexLocker lock(&m_imageLock);
        image.swap(m_image);  // the held picture is this thread's own copy: taken, not copied again
    }
    const bool saved = FlipAndSwapRgb(image).save(path, nullptr, -1);
    emit SigImageSaved(path, saved);
}

void CIOThread::__SaveRawImage() {
    std::unique_ptr<CRawImage> rawImage(new CRawImage);
    {
        QMutexLocker lock(&m_rawImageLock);
        rawImage.swap(m_rawImage);  // taken, not copied: the writing runs without the lock
    }
    const QString path = __GetPath();
    std::string error;
    const bool saved = rawImage->Save(path.toUtf8().toStdString(), error);
    emit SigImageSaved(path, saved);
}
