// Saves of a 2048 x 2048 and a 5472 x 3648 frame as BMP, PNG, JPG, a mono camera's grey PNG and
// raw through the image window's saving thread: milliseconds per save, the hand-over that the GUI
// thread does (the post; for raw the one copy out of the camera's frame buffer), raw throughput
// beside a plain write() of the same bytes, and the GUI thread's longest stall meanwhile, as the
// lateness of a 1 ms timer.
// A save that fails, or reports nothing within kSaveLimitMs, ends the run with status 1.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "BenchArguments.h"
#include "childwindow/IOThread.h"

namespace {

constexpr int kRounds = 3;
constexpr int kSaveLimitMs = 120000;  // far beyond the slowest save seen; only a lost save reaches it

struct SAVE_FIGURES {
    double milliseconds = 0;  // from the post to the result
    double postMs = 0;        // the post itself: the hand-over on the GUI thread
    double stallMs = 0;       // the longest gap between two ticks of the 1 ms timer, the post included
    bool saved = false;       // reported within the limit, as written
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A picture with detail, so that PNG and JPG have real work to do.
QImage MakeImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width * 3; ++x)
            row[x] = uchar((x * 7 + y * 13 + (x * y >> 5)) & 0xFF);
    }
    return image;
}

// One save from the GUI thread's side: post, then run the event loop until the result arrives.
SAVE_FIGURES Save(CIOThread& thread, const std::function<void()>& post) {
    QEventLoop loop;
    QElapsedTimer clock;
    double lastTick = 0, stall = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        stall = std::max(stall, now - lastTick);
        lastTick = now;
    });
    bool reported = false, ok = false;
    const QMetaObject::Connection done =
        QObject::connect(&thread, &CIOThread::SigImageSaved, &loop, [&](QString, bool success) {
            reported = true;
            ok = success;
            loop.quit();
        });
    QTimer::singleShot(kSaveLimitMs, &loop, &QEventLoop::quit);
    ticker.start();
    clock.start();
    post();  // the hand-over runs here, on the GUI thread
    const double posted = clock.nsecsElapsed() / 1e6;
    stall = std::max(stall, posted);
    loop.exec();
    SAVE_FIGURES figures;
    figures.milliseconds = clock.nsecsElapsed() / 1e6;
    figures.stallMs = stall;
    figures.postMs = posted;
    figures.saved = reported && ok;
    if (!reported)
        std::fprintf(stderr, "a save was lost: no result within %d s\n", kSaveLimitMs / 1000);
    else if (!ok)
        std::fprintf(stderr, "a save failed\n");
    QObject::disconnect(done);
    return figures;
}

double PlainWriteMs(const QString& path, const QByteArray& bytes) {
    QElapsedTimer clock;
    clock.start();
    const int fd = open(path.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    qint64 written = 0;
    while (fd >= 0 && written < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    if (fd >= 0)
        close(fd);
    return clock.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    ZvBench::TakeNoArguments(argc, argv,
                             {"", "Saves 2048x2048 and 5472x3648 frames as BMP, PNG, JPG, grey PNG and raw through the image\n"
                                  "window's saving thread; prints ms per save, the GUI thread's hand-over and longest stall, and\n"
                                  "raw GB/s beside a plain write() of the same bytes.\n"});
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    CIOThread thread;
    std::printf("%-11s %-4s %10s %12s %14s %12s\n", "frame", "kind", "ms/save", "hand-over ms", "GUI stall ms", "GB/s");
    for (const QSize size : {QSize(2048, 2048), QSize(5472, 3648)}) {
        const QImage image = MakeImage(size.width(), size.height());
        const QByteArray raw(reinterpret_cast<const char*>(image.constBits()), size.width() * size.height());
        const CRawImage rawImage(raw.constData(), uint64_t(raw.size()));
        const QString frame = QString("%1x%2").arg(size.width()).arg(size.height());
        for (const char* kind : {"bmp", "png", "jpg", "grey", "raw"}) {
            const bool grey = QString(kind) == "grey";
            const QString path = dir.path() + "/frame." + (grey ? "png" : kind);
            std::vector<double> times, stalls, posts, plain;
            for (int round = 0; round < kRounds; ++round) {
                const SAVE_FIGURES figures = Save(thread, [&] {
                    if (QString(kind) == "raw")
                        thread.SaveRawImage(rawImage, path);  // copied out of the frame, as the window does
                    else
                        thread.SaveImage(image, path, grey);
                });
                if (!figures.saved) {
                    std::fprintf(stderr, "%s %s: round %d\n", frame.toUtf8().constData(), kind, round + 1);
                    return 1;
                }
                times.push_back(figures.milliseconds);
                stalls.push_back(figures.stallMs);
                posts.push_back(figures.postMs);
                if (QString(kind) == "raw")
                    plain.push_back(PlainWriteMs(dir.path() + "/plain.raw", raw));
            }
            const double ms = Median(times);
            std::printf("%-11s %-4s %10.1f %12.2f %14.2f", frame.toUtf8().constData(), kind, ms, Median(posts),
                        Median(stalls));
            if (QString(kind) == "raw") {
                std::printf(" %12.2f  (plain write: %.2f GB/s)", raw.size() / ms / 1e6, raw.size() / Median(plain) / 1e6);
            }
            std::printf("\n");
        }
    }
    return 0;
}
