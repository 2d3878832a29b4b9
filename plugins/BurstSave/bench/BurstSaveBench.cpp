// ProcessImage saving 1920 x 1080 frames in each format into a temporary folder: files/s and
// MB/s of frame data, beside a plain write of the same bytes. Runs without a display.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchArguments.h"
#include "BurstSaveDlg.h"
#include "BurstSavePlugin.h"

namespace {

const int kWidth = 1920;
const int kHeight = 1080;
const int kFrames = 20;

void Report(const char* what, int files, double seconds, double bytesPerFile) {
    std::printf("%-12s %8.1f files/s %9.1f MB/s\n", what, files / seconds, files * bytesPerFile / seconds / 1e6);
}

// One run of kFrames frames at the format's stage; the frame's pixels vary so that the
// compressing writers do real work.
void SaveRun(const char* format, int32_t stage, std::vector<uint8_t>& frame, const QString& folder) {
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
    dialog->findChild<QSpinBox*>("m_pCountSpinBox")->setValue(kFrames);
    dialog->findChild<QPushButton*>("m_pStartButton")->click();
    PLUGIN_IMAGE_INFO in{};
    in.Width = kWidth;
    in.Height = kHeight;
    in.ImageSize = int32_t(frame.size());
    in.ImageBuffer = frame.data();
    PLUGIN_IMAGE_INFO out{};
    PLUGIN_PROCESS_RESULT result{};
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kFrames; ++i)
        if (plugin.ProcessImage(&in, &out, stage, &result) != 0)
            std::fprintf(stderr, "%s: frame %d failed\n", format, i);
    Report(format, kFrames, clock.nsecsElapsed() / 1e9, double(frame.size()));
    plugin.Uninitialize();
}

}  // namespace

int main(int argc, char** argv) {
    ZvBench::TakeNoArguments(argc, argv,
                             {"", "Saves 1920x1080 frames through the plug-in's ProcessImage in each format into a temporary\n"
                                  "folder; prints files/s and MB/s of frame data beside a plain write of the same bytes.\n"});
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<uint8_t> frame(size_t((kWidth * 3 + 3) / 4 * 4) * kHeight);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t((i * 7) ^ (i >> 11));

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kFrames; ++i) {
        QFile file(dir.path() + QString("/plain-%1.bin").arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
    }
    Report("plain write", kFrames, clock.nsecsElapsed() / 1e9, double(frame.size()));
    const std::pair<const char*, int32_t> formats[] = {
        {"BMP", PLUGIN_STAGE_RGB}, {"JPG", PLUGIN_STAGE_RGB}, {"PNG", PLUGIN_STAGE_RGB}, {"RAW", PLUGIN_STAGE_RAW}};
    for (const auto& format : formats)
        SaveRun(format.first, format.second, frame, dir.path() + "/" + format.first);
    return 0;
}
