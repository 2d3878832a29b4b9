// Saves of a 2048 x 2048 and a 5472 x 3648 (20-megapixel) frame through an image window's own
// hand-over and saving thread, as the Save Image command makes them: BMP, PNG, JPG and raw of a
// BayerRG8 camera, and the grey PNG of a Mono8 camera, each while frames keep arriving (30 per
// second) and after the stop. Printed per save: milliseconds from the post to the result, the
// hand-over on the GUI thread, the GUI thread's longest stall meanwhile (the longest gap of a 1 ms
// timer) beside its anchor, the same timer's longest gap over as long without a save, in paired
// rounds whose order alternates; and for raw the written GB/s beside a plain write() of the same
// bytes, also paired and alternated, with the median of the rounds' ratios.
// Shown windows need a display: sh cmake/zv-xvfb-run.sh build/bench/zv_image_save_bench
// A save that fails, or reports nothing within kSaveLimitMs, ends the run with status 1.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "AcquisitionHarness.h"
#include "BenchArguments.h"
#include "childwindow/InternalChildWindow.h"

namespace {

int Rounds() { return ZvBench::Plan(3, 1); }
constexpr int kSaveLimitMs = 120000;  // far beyond the slowest save seen; only a lost save reaches it
constexpr uint32_t kMono8 = 0x01080001, kBayerRG8 = 0x01080009;

struct SAVE_FIGURES {
    double milliseconds = 0;  // from the post to the result
    double postMs = 0;        // the post itself: the hand-over on the GUI thread
    double stallMs = 0;       // the longest gap between two ticks of the 1 ms timer, the post included
    bool saved = false;       // reported within the limit, as written
};

// A 1 ms timer on the GUI thread and the longest gap between its ticks since Start.
class CStallTimer {
public:
    CStallTimer() {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { Note(); });
    }
    void Start() {
        m_ticker.start();
        m_clock.start();
    }
    // Counts the time up to now as a gap too (a call that held the thread since the last tick).
    void Note() {
        const double now = ElapsedMs();
        m_stall = std::max(m_stall, now - m_lastTick);
        m_lastTick = now;
    }
    double ElapsedMs() const { return m_clock.nsecsElapsed() / 1e6; }
    double StallMs() const { return m_stall; }

private:
    QTimer m_ticker;
    QElapsedTimer m_clock;
    double m_lastTick = 0;
    double m_stall = 0;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A frame with detail, so that PNG and JPG have real work to do.
std::vector<uint8_t> MakeFrame(int width, int height) {
    std::vector<uint8_t> frame(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame[size_t(y) * width + x] = uint8_t((x * 7 + y * 13 + (x * y >> 5)) & 0xFF);
    return frame;
}

// The camera: delivers the frame to the window 30 times a second on a thread of its own, as the
// client library's new-buffer thread does, until it is destroyed.
class CFeeder {
public:
    CFeeder(CAcquisitionWindow& window, std::vector<uint8_t>& frame, const FRAME_INFO& info)
        : m_thread([&, info] {
              for (int64_t number = 1; !m_stop; ++number) {
                  WN_FRAME_DATA data;
                  data.ImageSize = frame.size();
                  data.Width = info.Width;
                  data.Height = info.Height;
                  data.PixelFormat = info.PixelFormat;
                  data.Buffer = frame.data();
                  data.UserPointer = &window;
                  data.FrameNumber = number;
                  CAcquisitionWindow::OnNewFrame(&data);
                  std::this_thread::sleep_for(std::chrono::milliseconds(33));
              }
          }) {}
    ~CFeeder() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// One save from the GUI thread's side: the window's hand-over, then the event loop until the result.
SAVE_FIGURES Save(CAcquisitionWindow& window, CIOThread& thread, const QString& path) {
    QEventLoop loop;
    CStallTimer timer;
    bool reported = false, ok = false;
    const QMetaObject::Connection done =
        QObject::connect(&thread, &CIOThread::SigImageSaved, &loop, [&](QString, bool success) {
            reported = true;
            ok = success;
            loop.quit();
        });
    QTimer::singleShot(kSaveLimitMs, &loop, &QEventLoop::quit);
    timer.Start();
    CInternalChildWindow::PostSave(window, thread, path);  // the hand-over runs here, on the GUI thread
    const double posted = timer.ElapsedMs();
    timer.Note();
    loop.exec();
    SAVE_FIGURES figures;
    figures.milliseconds = timer.ElapsedMs();
    figures.stallMs = timer.StallMs();
    figures.postMs = posted;
    figures.saved = reported && ok;
    if (!reported)
        std::fprintf(stderr, "a save was lost: no result within %d s\n", kSaveLimitMs / 1000);
    else if (!ok)
        std::fprintf(stderr, "a save failed\n");
    QObject::disconnect(done);
    return figures;
}

// The anchor of a save's stall: the same timer's longest gap over as long, with no save, while
// the same frames arrive.
double TimerAloneStallMs(double milliseconds) {
    QEventLoop loop;
    CStallTimer timer;
    QTimer::singleShot(std::max(1, int(milliseconds + 0.5)), &loop, &QEventLoop::quit);
    timer.Start();
    loop.exec();
    return timer.StallMs();
}

double PlainWriteMs(const QString& path, const std::vector<uint8_t>& bytes) {
    QElapsedTimer clock;
    clock.start();
    const int fd = open(path.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t written = 0;
    while (fd >= 0 && written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    if (fd >= 0)
        close(fd);
    return clock.nsecsElapsed() / 1e6;
}

struct KIND {
    const char* name;    // as printed
    const char* suffix;  // of the file
    uint32_t format;     // of the camera
};

// Saves of every kind from one window of the frame's size; false when a save failed.
bool SaveEachKind(const QSize& size, const QString& folder) {
    std::vector<uint8_t> frame = MakeFrame(size.width(), size.height());
    const QString frameName = QString("%1x%2").arg(size.width()).arg(size.height());
    for (const bool live : {true, false}) {
        for (const KIND& kind : {KIND{"bmp", "bmp", kBayerRG8}, KIND{"png", "png", kBayerRG8}, KIND{"jpg", "jpg", kBayerRG8},
                                 KIND{"grey", "png", kMono8}, KIND{"raw", "raw", kBayerRG8}}) {
            CHarnessWindow window(QSize(640, 480));
            window.Info = {frame.size(), uint64_t(size.width()), uint64_t(size.height()), kind.format, 0};
            CIOThread thread;
            QString error;
            if (!QTest::qWaitForWindowExposed(&window) || !window.SlotStartAcq(error)) {
                std::fprintf(stderr, "%s: no window: %s\n", frameName.toUtf8().constData(), error.toUtf8().constData());
                return false;
            }
            std::vector<double> times, stalls, anchors, posts, plain, rawToPlain;
            {
                std::optional<CFeeder> camera(std::in_place, window, frame, window.Info);
                if (!QTest::qWaitFor([&] { return window.GetDisplayCounter().GetTotal() > 0; }, 10000)) {
                    std::fprintf(stderr, "%s: no frame shown\n", frameName.toUtf8().constData());
                    return false;
                }
                if (!live) {
                    camera.reset();
                    window.SlotStopAcq();
                }
                const bool raw = QString(kind.suffix) == "raw";
                // The anchors after the save in even rounds, before it in odd ones (round 0 saves
                // first); the timer alone runs as long as the save's median so far.
                const auto anchorRound = [&] {
                    anchors.push_back(TimerAloneStallMs(Median(times)));
                    if (raw)
                        plain.push_back(PlainWriteMs(folder + "/plain.raw", frame));
                };
                for (int round = 0; round < Rounds(); ++round) {
                    if (round % 2 == 1)
                        anchorRound();
                    const QString path = folder + "/frame." + kind.suffix;
                    const SAVE_FIGURES figures = Save(window, thread, path);
                    if (!figures.saved) {
                        std::fprintf(stderr, "%s %s: round %d\n", frameName.toUtf8().constData(), kind.name, round + 1);
                        return false;
                    }
                    times.push_back(figures.milliseconds);
                    stalls.push_back(figures.stallMs);
                    posts.push_back(figures.postMs);
                    if (round % 2 == 0)
                        anchorRound();
                    if (raw)
                        rawToPlain.push_back(plain.back() / figures.milliseconds);
                }
            }
            window.SlotStopAcq();
            const double ms = Median(times);
            std::printf("%-11s %-7s %-4s %10.1f %12.2f %14.2f %14.2f", frameName.toUtf8().constData(),
                        live ? "live" : "stopped", kind.name, ms, Median(posts), Median(stalls), Median(anchors));
            if (!rawToPlain.empty())
                std::printf(" %8.2f  (plain write: %.2f GB/s; raw save %.2f of its speed, median of the paired rounds)",
                            frame.size() / ms / 1e6, frame.size() / Median(plain) / 1e6, Median(rawToPlain));
            std::printf("\n");
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ZvBench::TakeNoArguments(
        argc, argv,
        {"", "Saves 2048x2048 and 5472x3648 frames as BMP, PNG, JPG, grey PNG and raw through an image window's\n"
             "hand-over and saving thread, while frames arrive and after the stop, 3 rounds each; prints ms per\n"
             "save, the GUI thread's hand-over and its longest stall beside the same 1 ms timer's longest gap\n"
             "without a save (paired rounds, order alternating), and raw GB/s beside a plain write() of the same\n"
             "bytes (paired, alternating) with the median of the rounds' ratios. Medians; each row printed as it\n"
             "ends. Under --brief, 2048x2048 only and one round.\n"
             "Needs a display: sh cmake/zv-xvfb-run.sh build/bench/zv_image_save_bench\n"});
    QApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("%-11s %-7s %-4s %10s %12s %14s %14s %8s\n", "frame", "camera", "kind", "ms/save", "hand-over ms",
                "GUI stall ms", "no save: ms", "GB/s");
    std::vector<QSize> sizes = {QSize(2048, 2048)};
    if (!ZvBench::Brief())
        sizes.push_back(QSize(5472, 3648));
    for (const QSize size : sizes) {
        if (!SaveEachKind(size, dir.path()))
            return 1;
    }
    return 0;
}
