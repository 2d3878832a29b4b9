// Raw-to-RGB conversion: QmImageProc's path (16-to-8 bits where needed, then to bottom-up BGR)
// against OpenCV's cvtColor on the same frames, single-threaded on both sides, alternating rounds.
// Prints the median ms/frame, Mpixel/s, the ratio and the mean absolute difference of the two
// outputs away from the borders, so that a fast but wrong conversion shows. OpenCV's output is
// top-down while ours must be bottom-up: --unflipped times ours top-down too, to show what the
// flip costs (the widths timed need no row padding, so that costs nothing here). Our staging and
// output buffers come from the viewer's frame allocator, as in the viewer; OpenCV allocates its
// own, unless --same-memory hands it buffers of that allocator too.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/FrameData.h"
#include "qmimageproc/QmImageProc.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 15;
constexpr int kFramesPerRound = 5;

struct OPTIONS {
    bool flip = true;
    bool sameMemory = false;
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

}  // namespace

int main(int argc, char** argv) {
    OPTIONS options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unflipped") == 0) {
            options.flip = false;
        } else if (std::strcmp(argv[i], "--same-memory") == 0) {
            options.sameMemory = true;
        } else {
            std::fprintf(stderr, "usage: %s [--unflipped] [--same-memory]\n", argv[0]);
            return 2;
        }
    }
    cv::setNumThreads(1);
    const FORMAT formats[] = {{"Mono8", 8, QM_BAYER_NONE},    {"Mono10", 10, QM_BAYER_NONE},
                              {"Mono12", 12, QM_BAYER_NONE},  {"BayerRG8", 8, QM_BAYER_RG},
                              {"BayerRG10", 10, QM_BAYER_RG}, {"BayerRG12", 12, QM_BAYER_RG}};
    const cv::Size sizes[] = {{2048, 2048}, {5472, 3648}};
    std::printf("single-threaded on both sides; %d alternating rounds of %d frames, medians; ours %s; OpenCV's "
                "output in %s\n",
                kRounds, kFramesPerRound, options.flip ? "bottom-up" : "top-down (unflipped)",
                options.sameMemory ? "the viewer's frame memory" : "its own memory");
    std::printf("%-10s %-10s %10s %10s %10s %10s %8s %8s\n", "format", "size", "ours ms", "ours Mp/s", "ocv ms",
                "ocv Mp/s", "ocv/ours", "MAD");
    for (const cv::Size& size : sizes) {
        for (const FORMAT& format : formats) {
            CConversion conversion(format, MakeRaw(size.width, size.height, format.depth), options);
            conversion.Ours();
            conversion.OpenCv();
            std::vector<double> ours, theirs;
            for (int round = 0; round < kRounds; ++round) {
                if (round % 2 == 0) {
                    ours.push_back(MsPerFrame([&] { conversion.Ours(); }));
                    theirs.push_back(MsPerFrame([&] { conversion.OpenCv(); }));
                } else {
                    theirs.push_back(MsPerFrame([&] { conversion.OpenCv(); }));
                    ours.push_back(MsPerFrame([&] { conversion.Ours(); }));
                }
            }
            const double mp = double(size.width) * size.height / 1e6;
            const double o = Median(ours), t = Median(theirs);
            char sizeText[32];
            std::snprintf(sizeText, sizeof sizeText, "%dx%d", size.width, size.height);
            std::printf("%-10s %-10s %10.2f %10.1f %10.2f %10.1f %8.2f %8.3f\n", format.name, sizeText, o, mp / o * 1e3,
                        t, mp / t * 1e3, t / o, conversion.MeanAbsDifference());
        }
    }
    return 0;
}
