// ZorvinView start-up: from process start to its main window mapped on the display, the median
// of ten starts from a sandbox program folder, and the resident memory once the window is up.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "BenchArguments.h"
#include "ViewerTestSupport.h"
#include "XWindowProbe.h"

namespace {

int Starts() { return ZvBench::Plan(10, 2); }

long ResidentKiB(qint64 pid) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The loop ends on an empty read; a blank line within the file would still carry its newline.
    // For "VmRSS:   51234 kB" the six characters of the tag are cut off, the rest is trimmed, and
    // the part before the first space gives 51234.
    for (QByteArray line; !(line = status.readLine()).isEmpty();)
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    // A process that has exited but is not yet reaped has no VmRSS line; it gets the same -1 as a
    // status file that cannot be opened.
    return -1;
}

// The variables zorvin-env.sh sets and the viewer cannot start without; without them it shows
// its start-up error instead of a main window.
QStringList MissingEnvironment() {
    QStringList missing;
    // A variable set to empty text counts as missing, just like one that is not set.
    for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE", "GENICAM_GENTL64_PATH"})
        if (qEnvironmentVariableIsEmpty(name))
            missing << name;
    return missing;
}

template <typename T>
T Median(std::vector<T> values) {
    // The vector is passed by value, so the sort leaves the caller's order alone. It must not be
    // empty. An even count gives the upper of the two middle values: ten starts yield index 5, the
    // sixth smallest.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    ZvBench::TakeNoArguments(argc, argv,
                             {"", "Starts ZorvinView ten times from a sandbox program folder; prints the median time from process\n"
                                  "start to its main window mapped and its resident memory once the window is up. Needs a display\n"
                                  "(cmake/zv-xvfb-run.sh).\n"});
    const QStringList missing = MissingEnvironment();
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "not set: %s; source build/bin/zorvin-env.sh first\n", qPrintable(missing.join(", ")));
        return 1;
    }
    QCoreApplication app(argc, argv);
    CSandbox sandbox;
    CXWindowProbe probe;
    if (!sandbox.IsValid() || !probe.IsConnected()) {
        std::fprintf(stderr, "needs a display (zv-xvfb-run.sh) and a built ZorvinView\n");
        return 1;
    }
    WriteFile(sandbox.SettingsFile(), "[General]\nLanguage=0\n");
    std::vector<double> startMs;
    std::vector<long> rssKiB;
    for (int i = 0; i < Starts(); ++i) {
        QProcess viewer;
        viewer.setProcessEnvironment(sandbox.Environment());
        QElapsedTimer timer;
        timer.start();
        viewer.start(sandbox.Program(), QStringList());
        if (!viewer.waitForStarted())
            return 1;
        const uint32_t window = probe.WaitForWindow(viewer.processId(), 30000);
        // Taken before the result is checked and before the settling pause, so those 500 ms do not
        // count as start-up time.
        const double elapsed = timer.nsecsElapsed() / 1e6;
        if (!window) {
            viewer.kill();
            // Waiting for the end collects the rest of the error output before it is printed.
            viewer.waitForFinished(30000);
            std::fprintf(stderr, "no main window within 30 s; the viewer said:\n%s\n",
                         viewer.readAllStandardError().constData());
            return 1;
        }
        QThread::msleep(500);  // let the first paint and the event loop settle
        startMs.push_back(elapsed);
        rssKiB.push_back(ResidentKiB(viewer.processId()));
        // The memory has to be read before this, while the process still has its /proc entry. The
        // wait keeps the next start from overlapping this viewer in the shared sandbox.
        probe.RequestClose(window);
        viewer.waitForFinished(30000);
    }
    std::printf("ZorvinView start-up to mapped main window: median %.1f ms (min %.1f, max %.1f) over %d starts\n",
                Median(startMs), *std::min_element(startMs.begin(), startMs.end()),
                *std::max_element(startMs.begin(), startMs.end()), Starts());
    std::printf("Resident memory after start: median %ld KiB\n", Median(rssKiB));
    return 0;
}
