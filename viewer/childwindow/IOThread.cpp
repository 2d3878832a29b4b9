/*
 * Saves pictures and raw frames on a thread of its own, fed by a queue. The SaveImage and
 * SaveRawImage overloads each pack their input into a post; run takes the posts in order, writes
 * each one and emits the result. One mutex guards the queue, the running command and the ended
 * flag, but it is not held during a save, so posting goes on meanwhile. Quitting is itself a post,
 * and whatever is queued behind it is dropped.
 */
#include "childwindow/IOThread.h"

#include <utility>

#include "mainwindow/Diagnostics.h"

CIOThread::CIOThread() { start(); }

// The thread must have ended before the members it uses are destroyed, so this blocks until the
// queued saves are done.
CIOThread::~CIOThread() { Quit(); }

void CIOThread::SaveImage(const QImage& image, const QString& path, bool greyChannel) {
    IO_POST post = __MakePost(IO_CMD_SAVE_IMAGE, path);
    post.image = image;
    post.greyChannel = greyChannel;
    __Post(std::move(post));
}

void CIOThread::SaveImage(std::future<CImageData> shown, const QString& path) {
    IO_POST post = __MakePost(IO_CMD_SAVE_IMAGE, path);
    post.shown = std::move(shown);
    __Post(std::move(post));
}

void CIOThread::SaveRawImage(FRAME_LOAN loan, const QString& path) {
    IO_POST post = __MakePost(IO_CMD_SAVE_RAW_IMAGE, path);
    // A placeholder, so that rawImage is never null when it is saved; lent bytes replace it on the
    // saving thread.
    post.rawImage.reset(new CRawImage());
    post.rawLoan = std::move(loan);
    __Post(std::move(post));
}

void CIOThread::SaveRawImage(CRawImage rawImage, const QString& path) {
    IO_POST post = __MakePost(IO_CMD_SAVE_RAW_IMAGE, path);
    post.rawImage.reset(new CRawImage(std::move(rawImage)));
    __Post(std::move(post));
}

CIOThread::IO_POST CIOThread::__MakePost(int command, const QString& path) {
    IO_POST post;
    post.command = command;
    post.path = path;
    return post;
}

int CIOThread::GetCommand() {
    std::lock_guard<std::mutex> lock(m_lock);
    // A waiting post takes precedence over the one being carried out: with a raw save running and
    // a picture queued, this gives IO_CMD_SAVE_IMAGE.
    return !m_posted.empty() ? m_posted.front().command : m_running;
}

void CIOThread::_SetCommand(int command) { __Post(__MakePost(command, QString())); }

// Queued behind every save posted before, so that each of them is written.
void CIOThread::Quit() {
    // A thread that has already finished gets no further quit post, and wait then returns at once,
    // so a second call does no harm.
    if (isRunning())
        _SetCommand(IO_CMD_QUIT);
    wait();
}

// After the end nothing takes posts: they are dropped rather than kept for ever.
void CIOThread::__Post(IO_POST post) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_ended)
        return;
    m_posted.push_back(std::move(post));
    m_postArrived.notify_one();
}

// The post is taken and counts as running in one step, so the thread never looks idle between.
CIOThread::IO_POST CIOThread::__TakePost() {
    std::unique_lock<std::mutex> lock(m_lock);
    // The condition is tested before sleeping, so a post that arrived while the thread was busy is
    // taken without a new notification.
    m_postArrived.wait(lock, [this] { return !m_posted.empty(); });
    IO_POST taken = std::move(m_posted.front());
    m_posted.pop_front();
    m_running = taken.command;
    return taken;
}

void CIOThread::__Finish() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = IO_CMD_NONE;
}

// Posts dropped here end their loans outside the lock.
void CIOThread::__End() {
    // Declared before the lock because locals are destroyed in reverse order: the mutex is
    // released first, then the dropped posts.
    std::deque<IO_POST> dropped;
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = IO_CMD_NONE;
    m_ended = true;
    dropped.swap(m_posted);
}

void CIOThread::run() {
    for (;;) {
        IO_POST post = __TakePost();
        switch (post.command) {
            case IO_CMD_QUIT:
                __End();
                return;
            case IO_CMD_SAVE_IMAGE:
                __SaveImage(post);
                break;
            case IO_CMD_SAVE_RAW_IMAGE:
                __SaveRawImage(post);
                break;
            default:
                ZV_WARNING << "Unknown command";
                break;
        }
        // Comes after the save has emitted its signal, so GetCommand cannot report idle before the
        // result is out.
        __Finish();
    }
}

void CIOThread::__SaveImage(IO_POST& post) {
    QImage picture = post.image;
    bool grey = post.greyChannel;
    // A valid future overrides both the posted image and its grey flag; here the pixel format
    // decides about grey.
    if (post.shown.valid()) {
        const CImageData shown = __TakeShown(post.shown);
        picture = shown.GetImage();
        grey = MainSpace::IsInRange1To7(static_cast<uint32_t>(shown.GetPixelFormat()));
    }
    if (grey) {
        picture = MainSpace::ExtractChannelImage(picture, 0);
    }
    QString reason;
    const bool saved = MainSpace::SaveImageFile(FlipAndSwapRgb(picture), post.path, nullptr, reason);
    emit SigImageSaved(post.path, saved, reason);
}

// A null picture, which then fails to save, when the drawing thread ended or did not answer.
CImageData CIOThread::__TakeShown(std::future<CImageData>& shown) {
    // The wait is bounded so that a drawing thread that never answers cannot hold up the later
    // saves, or Quit, for ever.
    if (shown.wait_for(kShownWaitLimit) != std::future_status::ready) {
        ZV_WARNING << "The drawing thread did not copy the last image";
        return CImageData();
    }
    try {
        return shown.get();
    } catch (const std::future_error&) {
        // Reached when the promise was destroyed unanswered, which makes get throw a
        // broken-promise error.
        return CImageData();
    }
}

void CIOThread::__SaveRawImage(IO_POST& post) {
    if (post.rawLoan.Bytes) {
        post.rawImage.reset(new CRawImage(post.rawLoan.Bytes.get(), post.rawLoan.Size));
        // Assigning an empty loan lets go of the lent bytes now, before the slow write; the copy
        // made above is what gets saved.
        post.rawLoan = FRAME_LOAN();
    }
    std::string error;
    const bool saved = post.rawImage->Save(post.path.toUtf8().toStdString(), error);
    emit SigImageSaved(post.path, saved, QString::fromStdString(error));
}
