// The saving thread of one image window: writes one picture or one raw frame at a time off the
// GUI thread and reports each result through a queued signal.
#pragma once

#include <QImage>
#include <QString>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>

#include "childwindow/RawImage.h"
#include "common/FrameData.h"
#include "mainwindow/ImageData.h"
#include "shared/ImageChannel.h"  // FlipAndSwapRgb
#include "shared/ImageFile.h"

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

    // Each only hands the image over and returns at once: the GUI thread must not stall on a save
    // of any size. The picture is shared, not copied, so it must own its pixels (then a later
    // change by the caller detaches a copy of its own and never reaches the file); with
    // greyChannel its channel 0 is saved as an 8-bit grey picture, taken on the saving thread.
    // A raw image is moved in. Posts queue up in order: none is lost or replaced, and none waits,
    // so a post from any thread, even from a slot connected directly to SigImageSaved, cannot block.
    // A post dropped because the thread has ended lets its loan or request go.
    void SaveImage(const QImage& image, const QString& path, bool greyChannel = false);
    // The picture an image window's drawing thread is copying (CAcquisitionWindow::RequestLastImage):
    // the saving thread waits for it, and saves the grey channel of a mono camera's picture.
    void SaveImage(std::future<CImageData> shown, const QString& path);
    void SaveRawImage(CRawImage rawImage, const QString& path);
    // Lent bytes (a camera's frame, CAcquisitionWindow::LendLastRawImage): the saving thread copies
    // them and ends the loan before it writes, so the frame goes back to its pool at once. Posted
    // behind other saves, the loan lasts until they are written: the window posts to an idle thread.
    void SaveRawImage(FRAME_LOAN loan, const QString& path);
    // The oldest posted command not yet taken, else the one being carried out, else IO_CMD_NONE:
    // idle means every posted save has been written and reported.
    int GetCommand();
    // Returns once the thread has ended; saves posted before complete first.
    void Quit();

signals:
    // strReason names the file and why it could not be saved; empty on success.
    void SigImageSaved(QString strPath, bool bSuccess, QString strReason);

protected:
    void run() override;
    void _SetCommand(int command);

private:
    // What one post hands to the thread.
    struct IO_POST {
        int command = IO_CMD_NONE;
        QString path;
        QImage image;
        bool greyChannel = false;
        std::future<CImageData> shown;  // when valid, in place of image and greyChannel
        std::unique_ptr<CRawImage> rawImage;
        FRAME_LOAN rawLoan;  // when lent, in place of rawImage
    };

    // A post of the command for the path; the caller adds what it carries.
    static IO_POST __MakePost(int command, const QString& path);
    void __Post(IO_POST post);
    IO_POST __TakePost();
    void __Finish();
    void __End();
    void __SaveImage(IO_POST& post);
    static CImageData __TakeShown(std::future<CImageData>& shown);
    void __SaveRawImage(IO_POST& post);

    static constexpr std::chrono::seconds kShownWaitLimit{10};

    std::mutex m_lock;  // guards m_posted, m_running and m_ended
    std::condition_variable m_postArrived;
    std::deque<IO_POST> m_posted;
    int m_running = IO_CMD_NONE;
    bool m_ended = false;
};
