// The saving thread of one image window: writes one picture or one raw frame at a time off the
// GUI thread and reports each result through a queued signal.
#pragma once

#include <QImage>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <memory>

#include "childwindow/RawImage.h"
#include "shared/ImageChannel.h"  // FlipAndSwapRgb

enum IO_CMD {
    IO_CMD_NONE = 0,
    IO_CMD_SAVE_IMAGE = 1,
    IO_CMD_SAVE_RAW_IMAGE = 2,
    IO_CMD_QUIT = 3,
};

class CIOThread : public QThread {
    Q_OBJECT
public:
    CIOThread();  // starts the thread
    ~CIOThread() override;

    // Each keeps its own deep copy and returns at once; post only while the command is idle.
    void SaveImage(const QImage& image, const QString& path);
    void SaveRawImage(const CRawImage& rawImage, const QString& path);
    int GetCommand();
    // Returns once the thread has ended; a posted or running save completes first.
    void Quit();

signals:
    void SigImageSaved(QString strPath, bool bSuccess);

protected:
    void run() override;
    void _SetCommand(int command);

private:
    int __WaitCommand(unsigned long milliseconds);
    void __SaveImage();
    void __SaveRawImage();
    QString __GetPath();

    QWaitCondition m_wakeUp;
    QMutex m_waitLock;
    int m_command = IO_CMD_NONE;
    QMutex m_commandLock;
    QString m_path;
    QMutex m_pathLock;
    QImage m_image;
    QMutex m_imageLock;
    std::unique_ptr<CRawImage> m_rawImage;
    QMutex m_rawImageLock;
};
