// 2048 x 2048 Mono8 frames through the three plug-in stages with one stage-1 plug-in that claims
// its output without touching the pixels: the host's time per frame beside a memcpy of one frame,
// and the frame buffers allocated after the first frame.
#include "BenchArguments.h"
#include "PluginImageProcess.h"
#include "PluginLoader.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kWidth = 2048;
constexpr uint64_t kHeight = 2048;
// Has to stay at 10 or more, because copyFrames divides by Frames() / 10: 2000 frames give 200
// copies, 200 give 20.
int Frames() { return ZvBench::Plan(2000, 200); }
int Rounds() { return ZvBench::Plan(7, 2); }
constexpr size_t kQueued = 4;

// Sorts its own copy, so the caller's order survives. The list must not be empty; an even count
// yields the upper middle value, so two rounds give the larger one.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The caller owns the buffers and returns them through FreeQueue.
std::deque<WN_FRAME_DATA> MakeQueue(uint64_t bytesPerPixel)
{
    std::deque<WN_FRAME_DATA> queue;
    for (size_t i = 0; i < kQueued; ++i) {
        WN_FRAME_DATA frame;
        frame.Width = kWidth;
        frame.Height = kHeight;
        frame.PixelFormat = 0x01080001;
        frame.ImageSize = kWidth * kHeight * bytesPerPixel;
        frame.Buffer = MainSpace::AllocFrameBuffer(frame.ImageSize);
        // Writing every byte here keeps the first touch of the memory's pages out of the timed
        // loops.
        std::memset(frame.Buffer, static_cast<int>(i), frame.ImageSize);
        queue.push_back(frame);
    }
    return queue;
}

// The entries keep their old pointers, so the queue's frames must not be used afterwards.
void FreeQueue(std::deque<WN_FRAME_DATA>& queue)
{
    for (auto& frame : queue) {
        MainSpace::FreeFrameBuffer(frame.Buffer);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const ZvBench::USAGE usage = {
        "", "Runs 2048x2048 Mono8 frames through the plug-in host's three stages with one pass-through plug-in\n"
            "(zv_bench_pass_plugin.plx beside the program); prints the time per frame beside a memcpy of one frame\n"
            "and the frame buffers allocated after the first frame.\n"};
    ZvBench::TakeNoArguments(argc, argv, usage);
    QTemporaryDir folder;
    // Drops the last path component: build/bench/prog leads to
    // build/bench/zv_bench_pass_plugin.plx.
    const QString plugin = QString::fromLocal8Bit(argv[0]).section('/', 0, -2) + "/zv_bench_pass_plugin.plx";
    // The fresh folder holds this one plug-in alone, which the check for exactly one agency below
    // relies on.
    if (!folder.isValid() || !QFile::copy(plugin, folder.path() + "/pass.plx")) {
        ZvBench::PrintUsage(stderr, argv[0], usage);
        return 1;
    }
    Plugin::CPluginLoader loader;
    std::list<std::string> errors;
    loader.LoadPlugins(folder.path().toStdString(), errors);
    std::unique_ptr<Plugin::IPluginManager> manager(loader.CreatePluginManager({}));
    manager->DoInitAllPlugins(nullptr, errors);
    // Loading and initialising report into the same list, so one test covers both.
    if (!errors.empty() || manager->GetAllPluginAgencies().size() != 1) {
        std::fprintf(stderr, "the pass plug-in did not load\n");
        return 1;
    }

    std::deque<WN_FRAME_DATA> raws = MakeQueue(1);
    std::deque<WN_FRAME_DATA> rgbs = MakeQueue(3);
    std::vector<uint8_t> copyTarget(kWidth * kHeight);
    std::vector<double> hostNs;
    std::vector<double> memcpyNs;
    uint64_t allocationsAfterFirst = 0;
    // The memcpy anchor after the host's frames in even rounds, before them in odd ones.
    const auto copyFrames = [&] {
        const auto start = Clock::now();
        // A tenth of the host's frames is enough for the anchor, and the sum is divided by that
        // same number.
        for (int n = 0; n < Frames() / 10; ++n) {
            const WN_FRAME_DATA& raw = raws[n % kQueued];
            std::memcpy(copyTarget.data(), raw.Buffer, raw.ImageSize);
        }
        memcpyNs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / (Frames() / 10));
    };
    for (int round = 0; round < Rounds(); ++round) {
        if (round % 2 == 1) {
            copyFrames();
        }
        // Made anew each round, so every round has its own first frame, and gone before the queues
        // are freed.
        Plugin::CPluginImageProcess process;
        Clock::duration host{};
        uint64_t allocationsBefore = 0;
        for (int n = 0; n < Frames(); ++n) {
            // Works on copies taken off the queue; pushing these back keeps whatever buffer
            // pointers the stages leave in them.
            WN_FRAME_DATA raw = raws.front();
            raws.pop_front();
            WN_FRAME_DATA rgb = rgbs.front();
            rgbs.pop_front();
            raw.FrameNumber = n;
            // The clock covers the three stage calls alone, not the queue handling or the
            // allocation count.
            const auto start = Clock::now();
            bool converted = false;
            process.ProcessRawImage(manager->GetAllPluginAgencies(), raw);
            process.ConvertRaw2RGB(manager->GetAllPluginAgencies(), raw, rgb, converted);
            process.ProcessRGBImage(manager->GetAllPluginAgencies(), rgb);
            host += Clock::now() - start;
            raws.push_back(raw);
            rgbs.push_back(rgb);
            // Taken after the first frame, so buffers allocated while the stages start up are not
            // counted.
            if (n == 0) {
                allocationsBefore = MainSpace::GetFrameBufferAllocations();
            }
        }
        // Adds up over all rounds, so the printed figure is a total and not a median; 0 means
        // later frames allocated nothing.
        allocationsAfterFirst += MainSpace::GetFrameBufferAllocations() - allocationsBefore;
        hostNs.push_back(std::chrono::duration<double, std::nano>(host).count() / Frames());
        if (round % 2 == 0) {
            copyFrames();
        }
    }
    FreeQueue(raws);
    FreeQueue(rgbs);
    // Plug-ins are shut down while their manager still exists, and the manager goes before the
    // loader that created it.
    manager->DoUninitAllPlugins();
    manager.reset();

    const double host = Median(hostNs);
    const double copy = Median(memcpyNs);
    std::printf("frames: %d per round, %d rounds, 2048 x 2048 Mono8, one stage-1 plug-in\n", Frames(), Rounds());
    std::printf("host time per frame (median): %.0f ns\n", host);
    std::printf("memcpy of one frame (median): %.0f ns\n", copy);
    // A percentage: 1000 ns of host time against a 500000 ns copy prints 0.200 %.
    std::printf("host / memcpy: %.3f %%\n", 100.0 * host / copy);
    std::printf("frame buffers allocated after the first frame: %llu\n",
                static_cast<unsigned long long>(allocationsAfterFirst));
    return 0;
}
