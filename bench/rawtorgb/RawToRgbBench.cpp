// Raw-to-RGB conversion: QmImageProc's path (16-to-8 bits where needed, then to bottom-up BGR),
// single-threaded, against OpenCV's cvtColor on the same frames, once single-threaded and once with
// OpenCV's default threads, in rounds that rotate which side goes first. Prints the median ms/frame,
// Mpixel/s, each round's paired ratio ours/OpenCV (median, lowest and highest: below 1 ours is
// faster) and the mean absolute difference of the two outputs away from the borders, so that a
// fast but wrong conversion shows. OpenCV's output is
// top-down while ours must be bottom-up: --unflipped times ours top-down too, to show what the
// flip costs (the widths timed need no row padding, so that costs nothing here). Both sides' staging
// and output buffers come from the viewer's frame allocator, as in the viewer; --opencv-own-memory
// lets OpenCV allocate its own instead.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchArguments.h"
#include "common/FrameData.h"
#include "qmimageproc/QmImageProc.h"

namespace {

using Clock = std::chrono::steady_clock;
int Rounds() { return ZvBench::Plan(15, 2); }
constexpr int kFramesPerRound = 5;

struct OPTIONS {
    bool flip = true;
    bool sameMemory = true;
};

struct FORMAT {
    const char* name;
    int depth;   // 8, 10 or 12
    int layout;  // QM_BAYER_NONE or QM_BAYER_RG
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A smooth scene with fine noise, so that neither side meets a flat image.
cv::Mat MakeRaw(int width, int height, int depth) {
    cv::Mat raw(height, width, depth == 8 ? CV_8UC1 : CV_16UC1);
    uint32_t state = 12345;
    const int max = (1 << depth) - 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int value = std::min(max, ((x + 2 * y) % 1024) * (max + 1) / 1024 + int(state >> 29));
            if (depth == 8) {
                raw.at<uint8_t>(y, x) = static_cast<uint8_t>(value);
            } else {
                raw.at<uint16_t>(y, x) = static_cast<uint16_t>(value);
            }
        }
    }
    return raw;
}

class CConversion {
public:
    CConversion(const FORMAT& format, const cv::Mat& raw, const OPTIONS& options)
        : m_format(format), m_raw(raw), m_validBits(format.depth - 8), m_flip(options.flip),
          m_staging(MainSpace::AllocFrameBuffer(size_t(raw.cols) * raw.rows)),
          m_ours(MainSpace::AllocFrameBuffer(size_t(QmRgb24Stride(raw.cols)) * raw.rows)) {
        if (options.sameMemory) {
            m_eightMemory.reset(MainSpace::AllocFrameBuffer(size_t(raw.cols) * raw.rows));
            m_theirsMemory.reset(MainSpace::AllocFrameBuffer(size_t(raw.cols) * raw.rows * 3));
            // cvtColor and convertTo write into a matrix of the right size and type in place.
            m_eight = cv::Mat(raw.rows, raw.cols, CV_8UC1, m_eightMemory.get());
            m_theirs = cv::Mat(raw.rows, raw.cols, CV_8UC3, m_theirsMemory.get());
        }
    }

    void Ours() {
        const uint8_t* source = m_raw.data;
        if (m_format.depth != 8) {
            if (QmRaw16ToRaw8(m_raw.data, m_staging.get(), m_raw.cols, m_raw.rows, m_validBits) != 0) {
                Fail();
            }
            source = m_staging.get();
        }
        if (QmRawToRgb24(source, m_ours.get(), m_raw.cols, m_raw.rows, 0, m_format.layout, m_flip ? 1 : 0) != 0) {
            Fail();
        }
    }

    // OpenCV names a Bayer pattern from its second row: its "BG" is the RG layout.
    void OpenCv() {
        const int code = m_format.layout == QM_BAYER_NONE ? cv::COLOR_GRAY2BGR : cv::COLOR_BayerBG2BGR;
        if (m_format.depth == 8) {
            cv::cvtColor(m_raw, m_theirs, code);
        } else {
            m_raw.convertTo(m_eight, CV_8U, 1.0 / (1 << m_validBits));
            cv::cvtColor(m_eight, m_theirs, code);
        }
    }

    // Ours has padded rows, bottom-up unless unflipped; OpenCV's is top-down.
    double MeanAbsDifference() const {
        const int border = 4;
        const size_t stride = QmRgb24Stride(m_raw.cols);
        double sum = 0;
        size_t count = 0;
        for (int y = border; y < m_raw.rows - border; ++y) {
            const uint8_t* ours = m_ours.get() + (m_flip ? m_raw.rows - 1 - y : y) * stride;
            const uint8_t* theirs = m_theirs.ptr<uint8_t>(y);
            for (int i = 3 * border; i < 3 * (m_raw.cols - border); ++i) {
                sum += std::abs(int(ours[i]) - int(theirs[i]));
                ++count;
            }
        }
        return sum / double(count);
    }

private:
    [[noreturn]] static void Fail() {
        std::fprintf(stderr, "conversion failed\n");
        std::exit(1);
    }

    FORMAT m_format;
    cv::Mat m_raw;
    int m_validBits;
    bool m_flip;
    MainSpace::FrameBufferPtr m_staging;
    MainSpace::FrameBufferPtr m_ours;
    MainSpace::FrameBufferPtr m_eightMemory;
    MainSpace::FrameBufferPtr m_theirsMemory;
    cv::Mat m_eight;
    cv::Mat m_theirs;
};

template <class F>
double MsPerFrame(F convert) {
    const auto start = Clock::now();
    for (int i = 0; i < kFramesPerRound; ++i) {
        convert();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kFramesPerRound;
}

// The rounds of one format and size: ours, OpenCV single-threaded and OpenCV with its default
// threads, each round starting one side later than the one before.
struct TIMES {
    std::vector<double> ours, single, threaded, singleRatio, threadedRatio;
};

TIMES TimeRounds(CConversion& conversion, int defaultThreads) {
    TIMES times;
    for (int round = 0; round < Rounds(); ++round) {
        double ms[3] = {};
        for (int step = 0; step < 3; ++step) {
            const int side = (round + step) % 3;
            if (side == 0) {
                ms[0] = MsPerFrame([&] { conversion.Ours(); });
            } else {
                cv::setNumThreads(side == 1 ? 1 : defaultThreads);
                ms[side] = MsPerFrame([&] { conversion.OpenCv(); });
            }
        }
        times.ours.push_back(ms[0]);
        times.single.push_back(ms[1]);
        times.threaded.push_back(ms[2]);
        times.singleRatio.push_back(ms[0] / ms[1]);
        times.threadedRatio.push_back(ms[0] / ms[2]);
    }
    return times;
}

const ZvBench::USAGE kUsage = {
    "[--unflipped] [--opencv-own-memory]",
    "Converts 2048x2048 and 5472x3648 Mono and BayerRG frames of 8, 10 and 12 bits to BGR with QmImageProc\n"
    "(single-threaded) and with OpenCV's cvtColor, single-threaded and with its default threads.\n"
    "  --unflipped          ours writes top-down like OpenCV, without the bottom-up flip\n"
    "  --opencv-own-memory  OpenCV writes into its own allocations instead of the viewer's frame memory\n"};

}  // namespace

int main(int argc, char** argv) {
    ZvBench::AnswerHelp(argc, argv, kUsage);
    OPTIONS options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unflipped") == 0) {
            options.flip = false;
        } else if (std::strcmp(argv[i], "--opencv-own-memory") == 0) {
            options.sameMemory = false;
        } else if (!ZvBench::IsBriefArgument(argv[i])) {
            ZvBench::RefuseArguments(argv, kUsage);
        }
    }
    const int defaultThreads = cv::getNumThreads();
    const FORMAT formats[] = {{"Mono8", 8, QM_BAYER_NONE},    {"Mono10", 10, QM_BAYER_NONE},
                              {"Mono12", 12, QM_BAYER_NONE},  {"BayerRG8", 8, QM_BAYER_RG},
                              {"BayerRG10", 10, QM_BAYER_RG}, {"BayerRG12", 12, QM_BAYER_RG}};
    const cv::Size sizes[] = {{2048, 2048}, {5472, 3648}};
    std::printf("ours single-threaded, OpenCV with 1 and with its default %d threads; %d rounds of %d frames, "
                "medians; ours %s; OpenCV's output in %s\n",
                defaultThreads, Rounds(), kFramesPerRound, options.flip ? "bottom-up" : "top-down (unflipped)",
                options.sameMemory ? "the viewer's frame memory, as ours" : "its own memory");
    std::printf("%-10s %-10s %7s %10s %10s %10s %10s %8s %8s %8s %8s\n", "format", "size", "threads", "ours ms",
                "ours Mp/s", "ocv ms", "ocv Mp/s", "ours/ocv", "lowest", "highest", "MAD");
    for (const cv::Size& size : sizes) {
        for (const FORMAT& format : formats) {
            CConversion conversion(format, MakeRaw(size.width, size.height, format.depth), options);
            conversion.Ours();
            conversion.OpenCv();
            const TIMES times = TimeRounds(conversion, defaultThreads);
            const double mp = double(size.width) * size.height / 1e6;
            const double o = Median(times.ours);
            const double mad = conversion.MeanAbsDifference();
            char sizeText[32];
            std::snprintf(sizeText, sizeof sizeText, "%dx%d", size.width, size.height);
            for (const int threads : {1, defaultThreads}) {
                const bool single = threads == 1;
                const double t = Median(single ? times.single : times.threaded);
                const std::vector<double>& ratios = single ? times.singleRatio : times.threadedRatio;
                const auto range = std::minmax_element(ratios.begin(), ratios.end());
                std::printf("%-10s %-10s %7d %10.2f %10.1f %10.2f %10.1f %8.2f %8.2f %8.2f %8.3f\n", format.name, sizeText,
                            threads, o, mp / o * 1e3, t, mp / t * 1e3, Median(ratios), *range.first, *range.second, mad);
            }
        }
    }
    return 0;
}
