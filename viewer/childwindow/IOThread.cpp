#include "childwindow/IOThread.h"

#include <utility>

#include "mainwindow/Diagnostics.h"

CIOThread::CIOThread() { start(); }

CIOThread::~CIOThread() { Quit(); }

void CIOThread::SaveImage(const QImage& image, const QString& path, bool greyChannel) {
    IO_POST post;
    post.command = IO_CMD_SAVE_IMAGE;
    post.path = path;
    post.image = image;
    post.greyChannel = greyChannel;
    __Post(std::move(post));
}

void CIOThread::SaveRawImage(CRawImage rawImage, const QString& path) {
    IO_POST post;
    post.command = IO_CMD_SAVE_RAW_IMAGE;
    post.path = path;
    post.rawImage.reset(new CRawImage(std::move(rawImage)));
    __Post(std::move(post));
}

int CIOThread::GetCommand() {
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_posted.empty() ? m_posted.front().command : m_running;
}

void CIOThread::_SetCommand(int command) {
    IO_POST post;
    post.command = command;
    __Post(std::move(post));
}

// Queued behind every save posted before, so that each of them is written.
void CIOThread::Quit() {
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

void CIOThread::__End() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_running = IO_CMD_NONE;
    m_ended = true;
    m_posted.clear();
}

void CIOThread::run() {
    for (;;) {
        const IO_POST post = __TakePost();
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
        __Finish();
    }
}

void CIOThread::__SaveImage(const IO_POST& post) {
    const QImage picture = post.greyChannel ? MainSpace::ExtractChannelImage(post.image, 0) : post.image;
    const bool saved = FlipAndSwapRgb(picture).save(post.path, nullptr, -1);
    emit SigImageSaved(post.path, saved);
}

void CIOThread::__SaveRawImage(const IO_POST& post) {
    std::string error;
    const bool saved = post.rawImage->Save(post.path.toUtf8().toStdString(), error);
    emit SigImageSaved(post.path, saved);
}
