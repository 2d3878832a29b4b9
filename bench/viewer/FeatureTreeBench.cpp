// The property tree of a generated 5,000-feature description: building it (full tree with the
// node information of every row, callbacks, filtered copy at guru) and switching the level.
// Targets: a build under 1 s, a level switch under 300 ms.
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchArguments.h"
#include "LargeDescription.h"
#include "featurewindow/PropTreeModel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times the construction of a property tree model over a generated node map, and visibility
// changes on the finished model. main prepares the environment before creating the Qt application,
// connects the map to a port, then gives each round a fresh model.
double Milliseconds(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sorts its own copy and needs at least one value; for an even count it takes the upper middle, so
// 1, 2, 3, 4 gives 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    ZvBench::AnswerHelp(argc, argv,
                        {"[Qt options]", "Builds the property tree of a generated 5,000-feature description and switches its level;\n"
                                         "prints the build and level-switch times (targets: under 1 s and under 300 ms).\n"});
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        // Must precede QApplication, which picks its platform plugin when constructed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir logFolder;
    qputenv("ZV_VIEWER_ERROR_LOG", (logFolder.path() + "/ErrorLog.log").toLocal8Bit());
    QApplication app(argc, argv);
    // Declared before the map that is connected to it, so it is destroyed after the map.
    ZvBench::CZeroPort port;
    GenApi::CNodeMapRef map("Device");
    map._LoadXMLFromString(ZvBench::LargeDescription(true, true).c_str());
    map._Connect(&port, "Device");
    const std::vector<RootNodeEntry> roots{{map._GetNode("Root"), "Remote Device"}};

    const int rounds = ZvBench::Plan(5, 1);
    std::vector<double> builds, switches;
    for (int round = 0; round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        auto model = std::make_unique<CPropTreeModel>(roots, false, nullptr);
        model->SetVisibility(GenApi::Guru);
        // The build time includes the first switch to Guru.
        builds.push_back(Milliseconds(start));
        // Beginner comes first because the model already stands at Guru; each round thus adds two
        // real switches.
        for (int level : {GenApi::Beginner, GenApi::Guru}) {
            start = Clock::now();
            model->SetVisibility(level);
            switches.push_back(Milliseconds(start));
        }
    }
    std::printf("features: %d\n", ZvBench::Groups * 5);
    std::printf("build (full tree, node information, callbacks, copy at guru): median %.1f ms (target < 1000)\n",
                Median(builds));
    std::printf("level switch: median %.1f ms (target < 300)\n", Median(switches));
    return 0;
}
