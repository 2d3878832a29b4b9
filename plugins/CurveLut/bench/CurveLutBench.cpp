// One 12-bit free curve through 16 control points, as the plotter computes it on every mouse
// movement while a point is dragged, beside the automatic table of the three parameters.
#include "BenchArguments.h"
#include "BezierCurve.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

template <typename Call>
double MicrosecondsPerCall(int iRounds, Call call)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iRounds; ++i)
    {
        call(i);
    }
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / iRounds;
}

} // namespace

int main(int argc, char** argv)
{
    ZvBench::TakeNoArguments(argc, argv,
                             {"", "Computes a 12-bit free curve through 16 points and the automatic table of three parameters;\n"
                                  "prints microseconds per table.\n"});
    const int calls = ZvBench::Plan(20000, 2000);
    CurveLut::CBezierCurve curve;
    std::vector<uint32_t> table(4096);
    CurveLut::LUT_POINT points[16];
    for (int i = 0; i < 16; ++i)
    {
        points[i] = {i * 273, (i * 273 + (i % 3) * 150) % 4096};
    }
    points[15] = {4095, 4095};
    int32_t iFailures = 0;
    const double curveUs = MicrosecondsPerCall(calls, [&](int i) {
        points[7].y = 1800 + i % 200; // a dragged point
        iFailures += curve.CreateCurveLut(points, 16, 12, table.data()) != 0;
    });
    const double autoUs = MicrosecondsPerCall(calls, [&](int i) {
        iFailures += curve.CreateAutoLut(i % 100 - 50, 20, 1.2, 12, table.data()) != 0;
    });
    std::printf("CreateCurveLut, 16 points, 12 bits: %.2f us per table\n", curveUs);
    std::printf("CreateAutoLut, 12 bits:             %.2f us per table\n", autoUs);
    return iFailures == 0 ? 0 : 1;
}
