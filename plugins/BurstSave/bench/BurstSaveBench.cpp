// ProcessImage saving 1920 x 1080 frames in each format into a temporary folder: files/s and
// MB/s of frame data, beside a plain write of the same bytes. Then RAW bursts paired with plain
// writes of as many files followed by one sync of their file system, and RAW bursts of small
// frames into a folder of 100,000 files paired with the same into an empty folder: each pair's
// two sides run in turns, the first one first in even rounds and second in odd ones, so that
// neither always meets the disk and the page cache first; each pair's ratio, and the median,
// which is to stay at 0.8 or above. A burst is timed from its start until its files are
// durable. Runs without a display.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "BenchArguments.h"
#include "BurstSaveDlg.h"
#include "BurstSavePlugin.h"

namespace {

const int kWidth = 1920;
const int kHeight = 1080;
const int kFrames = 20;
const int kBurstFrames = 80;
const int kSmallFrameBytes = 64 * 1024;
const int kSmallFrames = 200;
const int kCrowd = 100000;

void Report(const char* what, int files, double seconds, double bytesPerFile) {
    std::printf("%-12s %8.1f files/s %9.1f MB/s\n", what, files / seconds, files * bytesPerFile / seconds / 1e6);
}

// One run of frames frames at the format's stage, from the start button to the stop button; the
// frame's pixels vary so that the compressing writers do real work. Seconds taken.
double SaveRun(const char* format, int32_t stage, int frames, std::vector<uint8_t>& frame, const QString& folder) {
    QWidget parent;
    PLUGIN_INIT_PARAM param;
    std::memset(&param, 0, sizeof param);
    param.Parent = &parent;
    CBurstSavePlugin plugin;
    plugin.Initialize(&param);
    auto* dialog = parent.findChild<CBurstSaveDlg*>();
    dialog->findChild<QLineEdit*>("m_pLocationEdit")->setText(folder);
    emit dialog->findChild<QLineEdit*>("m_pLocationEdit")->editingFinished();
    dialog->findChild<QComboBox*>("m_pFormatBox")->setCurrentText(format);
    dialog->findChild<QSpinBox*>("m_pCountSpinBox")->setValue(frames);
    PLUGIN_IMAGE_INFO in{};
    in.Width = kWidth;
    in.Height = kHeight;
    in.ImageSize = int32_t(frame.size());
    in.ImageBuffer = frame.data();
    PLUGIN_IMAGE_INFO out{};
    PLUGIN_PROCESS_RESULT result{};
    QElapsedTimer clock;
    clock.start();
    dialog->findChild<QPushButton*>("m_pStartButton")->click();
    for (int i = 0; i < frames; ++i)
        if (plugin.ProcessImage(&in, &out, stage, &result) != 0)
            std::fprintf(stderr, "%s: frame %d failed\n", format, i);
    dialog->findChild<QPushButton*>("m_pStopButton")->click();
    plugin.FinishWrites();
    const double seconds = clock.nsecsElapsed() / 1e9;
    plugin.Uninitialize();
    return seconds;
}

// The same bytes written to as many files with no sync between them, then one sync of their file
// system: what a burst that is durable at its end cannot beat. Seconds taken.
double PlainRun(int frames, const std::vector<uint8_t>& frame, const QString& folder) {
    QDir().mkpath(folder);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < frames; ++i) {
        const int fd = ::open(QFile::encodeName(folder + QString("/plain-%1.bin").arg(i)).constData(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
            std::fprintf(stderr, "plain write %d failed\n", i);
        if (fd >= 0)
            ::close(fd);
    }
    const int listed = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0 || ::syncfs(listed) != 0 || ::fsync(listed) != 0)
        std::fprintf(stderr, "plain sync failed\n");
    if (listed >= 0)
        ::close(listed);
    return clock.nsecsElapsed() / 1e9;
}

// Seconds, once the folder a run wrote is gone.
double Removed(const QString& folder, double seconds) {
    QDir(folder).removeRecursively();
    return seconds;
}

// A folder of count empty files, as a long-used image folder is.
void MakeCrowdedFolder(const QString& folder, int count) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const int fd = ::open(QFile::encodeName(folder + QString("/old-%1.bmp").arg(i)).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

// Rounds of two runs, each timed; the pair's order turns every round. Each round prints its two
// sides' seconds and the ratio of the second's speed to the first's; the median is returned.
template <class FIRST, class SECOND>
double Paired(const char* first, const char* second, int rounds, FIRST runFirst, SECOND runSecond) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double a = 0;
        double b = 0;
        if (round % 2 == 0) {
            a = runFirst(round);
            b = runSecond(round);
        } else {
            b = runSecond(round);
            a = runFirst(round);
        }
        ratios.push_back(a / b);
        std::printf("round %d (%s first)  %s %7.3f s  %s %7.3f s  ratio %.2f\n", round, round % 2 == 0 ? first : second,
                    first, a, second, b, ratios.back());
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    ZvBench::TakeNoArguments(argc, argv,
                             {"", "Saves 1920x1080 frames through the plug-in's ProcessImage in each format into a temporary\n"
                                  "folder; prints files/s and MB/s of frame data beside a plain write of the same bytes, then\n"
                                  "RAW bursts paired with plain writes followed by one sync, and their median ratio.\n"});
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<uint8_t> frame(size_t((kWidth * 3 + 3) / 4 * 4) * kHeight);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t((i * 7) ^ (i >> 11));

    Report("plain write", kFrames, PlainRun(kFrames, frame, dir.path() + "/plain"), double(frame.size()));
    const std::pair<const char*, int32_t> formats[] = {
        {"BMP", PLUGIN_STAGE_RGB}, {"JPG", PLUGIN_STAGE_RGB}, {"PNG", PLUGIN_STAGE_RGB}, {"RAW", PLUGIN_STAGE_RAW}};
    for (const auto& format : formats)
        Report(format.first, kFrames, SaveRun(format.first, format.second, kFrames, frame, dir.path() + "/" + format.first),
               double(frame.size()));

    const int rounds = ZvBench::Plan(9, 3);
    const int frames = ZvBench::Plan(kBurstFrames, 20);
    std::printf("paired rounds of %d files: plain write + one sync, RAW burst to start-and-stop\n", frames);
    const double burstRatio = Paired(
        "plain+sync", "RAW burst", rounds,
        [&](int) { return Removed(dir.path() + "/plain", PlainRun(frames, frame, dir.path() + "/plain")); },
        [&](int) {
            const QString folder = dir.path() + "/raw";
            return Removed(folder, SaveRun("RAW", PLUGIN_STAGE_RAW, frames, frame, folder));
        });
    std::printf("median ratio RAW burst / plain write + one sync: %.2f (target >= 0.80)\n", burstRatio);

    std::vector<uint8_t> small(frame.begin(), frame.begin() + kSmallFrameBytes);
    const int smallFrames = ZvBench::Plan(kSmallFrames, 50);
    const QString crowded = dir.path() + "/crowded";
    MakeCrowdedFolder(crowded, ZvBench::Plan(kCrowd, kCrowd / 10));
    std::printf("paired rounds of %d RAW files of %d bytes: into an empty folder, into one of %d files\n", smallFrames,
                kSmallFrameBytes, ZvBench::Plan(kCrowd, kCrowd / 10));
    const auto burstInto = [&](const QString& folder) {
        const double seconds = SaveRun("RAW", PLUGIN_STAGE_RAW, smallFrames, small, folder);
        for (const QString& name : QDir(folder).entryList({"*.raw"}, QDir::Files))
            QFile::remove(folder + "/" + name);
        return seconds;
    };
    const double crowdRatio =
        Paired("empty folder", "crowded folder", rounds, [&](int) { return burstInto(dir.path() + "/empty"); },
               [&](int) { return burstInto(crowded); });
    std::printf("median ratio RAW burst into a folder of %d files / into an empty one: %.2f (target >= 0.80)\n",
                ZvBench::Plan(kCrowd, kCrowd / 10), crowdRatio);
    return 0;
}
