/*
 * Checks the look-up table builders through their public calls, mostly with googletest parameter
 * tables. One group compares chosen entries with fixed values, one tests properties of whole
 * tables at several bit depths, one covers resampling, one checks that bad arguments return the
 * right code and leave the output alone, and the last runs one object through changing depths.
 * Output buffers start filled with a sentinel, so an entry that was not written shows up. Expected
 * codes are plain numbers: 0 for success, -101 for a null pointer, -102 for a value out of range.
 */
#include "BezierCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

using GenICam::Client::CBezierCurve;
using GenICam::Client::LUT_POINT;

namespace {

// Lies far above 65535, the largest value a table can hold, so it cannot be mistaken for a result.
constexpr int32_t kSentinel = 0x5A5A5A5A;
constexpr int32_t kLargestTable = 1 << 16;

std::vector<int32_t> IdentityTable(int32_t iBits)
{
    std::vector<int32_t> table(size_t{1} << iBits);
    for (size_t i = 0; i < table.size(); ++i)
    {
        table[i] = static_cast<int32_t>(i);
    }
    return table;
}

// ---- numbers of each kind of table -------------------------------------------------

struct LUT_RUN
{
    int32_t iResult;
    std::vector<int32_t> table;
};

struct SAMPLE_CASE
{
    // Becomes part of the test name, so it must be unique in its suite and consist of letters,
    // digits or underscores.
    const char* szName;
    std::function<LUT_RUN(CBezierCurve&)> make;
    std::vector<std::pair<int32_t, int32_t>> samples; // index, expected entry
};

// Each call uses a new object, so no case depends on work tables left by another. iBits sets both
// the buffer length and the depth passed on, so the two cannot disagree.
LUT_RUN Curve(std::vector<LUT_POINT> points, int32_t iBits)
{
    CBezierCurve curve;
    LUT_RUN run{0, std::vector<int32_t>(size_t{1} << iBits, kSentinel)};
    run.iResult = curve.CreateCurveLut(points.data(), static_cast<int32_t>(points.size()), iBits, run.table.data());
    return run;
}

// The buffer fits 12 bits only; create must ask for no greater depth or it would write past the
// end.
LUT_RUN Table12(const std::function<int32_t(CBezierCurve&, int32_t*)>& create)
{
    CBezierCurve curve;
    LUT_RUN run{0, std::vector<int32_t>(4096, kSentinel)};
    run.iResult = create(curve, run.table.data());
    return run;
}

// Falling input makes each sampled position recognisable: output entry 1 of 256 comes from input
// 16, which is 4079, and 4079 >> 4 is 254.
LUT_RUN ResampleDescending12To8(int32_t iCount)
{
    std::vector<int32_t> input(4096);
    for (int32_t i = 0; i < 4096; ++i)
    {
        input[i] = 4095 - i;
    }
    LUT_RUN run{0, std::vector<int32_t>(iCount, kSentinel)};
    run.iResult = CBezierCurve::ResampleLut(input.data(), 12, iCount, run.table.data());
    return run;
}

// googletest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const SAMPLE_CASE& sample, std::ostream* os)
{
    *os << sample.szName;
}

class LutSampleTest : public testing::TestWithParam<SAMPLE_CASE>
{
};

TEST_P(LutSampleTest, EntriesMatch)
{
    // Only the AutoNeutral case uses this object; the other makers ignore it and create their own
    // or call a static function.
    CBezierCurve curve;
    const LUT_RUN run = GetParam().make(curve);
    ASSERT_EQ(0, run.iResult);
    for (const auto& [index, expected] : GetParam().samples)
    {
        EXPECT_EQ(expected, run.table.at(index)) << "entry " << index;
    }
}

// Highest contrast at 12 bits moves 1008 down by 800 to 208 and 3056 up to 3856, and the curve
// leaves the range at 500 and 3500, where it is cut to 0 and 4095. Highest brightness puts its
// middle point at (1600, 3520). Entries outside the drawn points, such as 99 and 201, stay 0
// because the work table is cleared first.
const SAMPLE_CASE kSampleCases[] = {
    {"CurveThroughMiddlePoint",
     [](CBezierCurve&) { return Curve({{0, 0}, {2048, 3072}, {4095, 4095}}, 12); },
     {{0, 0}, {1024, 1728}, {2048, 3072}, {3072, 3776}, {4095, 4095}}},
    {"CurveStartingLateLeavesZeros",
     [](CBezierCurve&) { return Curve({{100, 50}, {180, 200}, {255, 255}}, 8); },
     {{0, 0}, {99, 0}, {100, 50}, {180, 200}, {255, 255}}},
    {"CurveEndingEarlyLeavesZeros",
     [](CBezierCurve&) { return Curve({{0, 10}, {200, 250}}, 8); },
     {{0, 10}, {200, 250}, {201, 0}, {255, 0}}},
    {"GammaHalf",
     [](CBezierCurve&) { return Table12([](CBezierCurve& c, int32_t* t) { return c.CreateGammaLut(0.5, 12, t); }); },
     {{1, 0}, {2048, 1024}}},
    {"GammaHighestLiftsDarkLevels",
     [](CBezierCurve&) { return Table12([](CBezierCurve& c, int32_t* t) { return c.CreateGammaLut(2.2, 12, t); }); },
     {{1, 93}}},
    {"BrightnessHighest",
     [](CBezierCurve&) { return Table12([](CBezierCurve& c, int32_t* t) { return c.CreateBrightnessLut(150, 12, t); }); },
     {{0, 0}, {1600, 3520}, {4095, 4095}}},
    {"BrightnessLowest",
     [](CBezierCurve&) { return Table12([](CBezierCurve& c, int32_t* t) { return c.CreateBrightnessLut(-150, 12, t); }); },
     {{0, 0}, {3520, 1600}, {4095, 4095}}},
    {"ContrastHighest",
     [](CBezierCurve&) { return Table12([](CBezierCurve& c, int32_t* t) { return c.CreateContrastLut(100, 12, t); }); },
     {{500, 0}, {1008, 208}, {2048, 2048}, {3056, 3856}, {3500, 4095}}},
    {"ContrastLowest",
     [](CBezierCurve&) { return Table12([](CBezierCurve& c, int32_t* t) { return c.CreateContrastLut(-50, 12, t); }); },
     {{0, 0}, {1008, 1408}, {2048, 2048}, {3056, 2656}, {4095, 4095}}},
    // Neutral settings are not the identity: the brightness curve's end point
    // beyond x = 1 lifts the upper part.
    {"AutoNeutral",
     [](CBezierCurve& c) {
         // The upper brightness segment runs from 2560 to 4095 with its second handle near 3691,
         // where a straight line would have 3583. That lifts entry 3500 by 47 to 3547. Entries up
         // to 2560 keep their value because both the lower segment and the neutral contrast curve
         // follow the diagonal.
         LUT_RUN run{0, std::vector<int32_t>(4096, kSentinel)};
         run.iResult = c.CreateAutoLut(0, 0, 1.0, 12, run.table.data());
         return run;
     },
     {{0, 0}, {1000, 1000}, {2047, 2047}, {2560, 2560}, {3500, 3547}, {3530, 3578}, {4000, 4018}, {4095, 4095}}},
    {"Resample12To8",
     [](CBezierCurve&) { return ResampleDescending12To8(256); },
     {{0, 255}, {1, 254}, {128, 127}, {255, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Curves, LutSampleTest, testing::ValuesIn(kSampleCases),
                         [](const testing::TestParamInfo<SAMPLE_CASE>& info) { return info.param.szName; });

// ---- whole-table properties over the bit depths ------------------------------------

class LutDepthTest : public testing::TestWithParam<int32_t>
{
protected:
    int32_t Length() const { return 1 << GetParam(); }
    // Sized for 16 bits at every depth, so the entries behind the tested length stay available to
    // show an overrun.
    std::vector<int32_t> m_Table = std::vector<int32_t>(kLargestTable, kSentinel);
    CBezierCurve m_Curve;
};

TEST_P(LutDepthTest, CurveThroughCornersIsIdentity)
{
    const int32_t top = Length() - 1;
    // Two points take the straight-line branch of FillSegment, so each index should map to itself.
    const LUT_POINT points[] = {{0, 0}, {top, top}};
    ASSERT_EQ(0, m_Curve.CreateCurveLut(points, 2, GetParam(), m_Table.data()));
    m_Table.resize(Length());
    EXPECT_EQ(IdentityTable(GetParam()), m_Table);
}

TEST_P(LutDepthTest, GammaKeepsEndPoints)
{
    const int32_t top = Length() - 1;
    // 0 and 1 raised to a positive power stay 0 and 1, so the ends must not move at any of these
    // gammas.
    for (const double gamma : {0.5, 0.8, 1.7, 2.2})
    {
        ASSERT_EQ(0, CBezierCurve::CreateGammaLut(gamma, GetParam(), m_Table.data()));
        EXPECT_EQ(0, m_Table[0]) << gamma;
        EXPECT_EQ(top, m_Table[top]) << gamma;
    }
    ASSERT_EQ(0, CBezierCurve::CreateGammaLut(1.0, GetParam(), m_Table.data()));
    m_Table.resize(Length());
    EXPECT_EQ(IdentityTable(GetParam()), m_Table);
}

TEST_P(LutDepthTest, BrightnessLiftsOrLowersTheMiddle)
{
    const int32_t mid = Length() / 2;
    // At 8 bits brightness 60 gives an offset of 24 and moves the curve's middle point from (160,
    // 160) to (136, 184), well above the diagonal.
    ASSERT_EQ(0, m_Curve.CreateBrightnessLut(60, GetParam(), m_Table.data()));
    EXPECT_GT(m_Table[mid], mid);
    ASSERT_EQ(0, m_Curve.CreateBrightnessLut(-60, GetParam(), m_Table.data()));
    EXPECT_LT(m_Table[mid], mid);
}

TEST_P(LutDepthTest, ContrastSpreadsOrNarrowsAroundTheMiddle)
{
    // At 8 bits these are 64 and 192, one entry beside the movable points of the contrast curve at
    // 63 and 191. Contrast 60 shifts those by 30, to 33 and 221.
    const int32_t dark = Length() / 4;
    const int32_t bright = 3 * Length() / 4;
    ASSERT_EQ(0, m_Curve.CreateContrastLut(60, GetParam(), m_Table.data()));
    EXPECT_LT(m_Table[dark], dark);
    EXPECT_GT(m_Table[bright], bright);
    ASSERT_EQ(0, m_Curve.CreateContrastLut(-40, GetParam(), m_Table.data()));
    EXPECT_GT(m_Table[dark], dark);
    EXPECT_LT(m_Table[bright], bright);
}

// The composition indexes one table by another: every entry must stay inside.
TEST_P(LutDepthTest, AutoTableAtExtremesStaysInRange)
{
    for (const int32_t brightness : {-150, 150})
    {
        for (const int32_t contrast : {-50, 100})
        {
            for (const double gamma : {0.5, 2.2})
            {
                // Refilled for each combination, so that a value left by the previous one cannot
                // pass as a result.
                std::fill(m_Table.begin(), m_Table.end(), kSentinel);
                ASSERT_EQ(0, m_Curve.CreateAutoLut(brightness, contrast, gamma, GetParam(), m_Table.data()));
                for (int32_t i = 0; i < Length(); ++i)
                {
                    ASSERT_GE(m_Table[i], 0) << i;
                    ASSERT_LT(m_Table[i], Length()) << i;
                }
                EXPECT_EQ(kSentinel, m_Table[Length()]) << "wrote past the table";
            }
        }
    }
}

// Depths must stay below 16 here: AutoTableAtExtremesStaysInRange reads m_Table[Length()], which
// at 16 bits would be one past the end.
INSTANTIATE_TEST_SUITE_P(Depths, LutDepthTest, testing::Values(8, 12, 15));

// ---- resampling ----------------------------------------------------------------------

TEST(ResampleLutTest, TakesEveryStepShiftedDownToEightBits)
{
    std::vector<int32_t> input(4096);
    for (int32_t i = 0; i < 4096; ++i)
    {
        // The multiplier is odd, so the product modulo 4096 takes each value from 0 to 4095
        // exactly once. The unsigned constant makes the multiplication wrap by definition instead
        // of overflowing a signed int.
        input[i] = (i * 2654435761u) % 4096;
    }
    std::vector<int32_t> output(256, kSentinel);
    ASSERT_EQ(0, CBezierCurve::ResampleLut(input.data(), 12, 256, output.data()));
    for (int32_t i = 0; i < 256; ++i)
    {
        EXPECT_EQ(input[16 * i] >> 4, output[i]) << i;
    }
}

TEST(ResampleLutTest, MoreEntriesThanTheTableRepeatTheFirst)
{
    // 4096 / 5000 is 0 in integers, so every output entry reads input 0, and 4095 >> 4 is 255.
    const LUT_RUN run = ResampleDescending12To8(5000);
    ASSERT_EQ(0, run.iResult);
    EXPECT_EQ(std::vector<int32_t>(5000, 255), run.table);
}

// ---- refused arguments leave the output untouched ---------------------------------------

struct GUARD_CASE
{
    const char* szName;
    std::function<int32_t(CBezierCurve&, int32_t*)> call;
    int32_t iExpected;
};

void PrintTo(const GUARD_CASE& guard, std::ostream* os)
{
    *os << guard.szName;
}

class LutGuardTest : public testing::TestWithParam<GUARD_CASE>
{
};

TEST_P(LutGuardTest, RefusesWithoutWriting)
{
    CBezierCurve curve;
    std::vector<int32_t> output(kLargestTable, kSentinel);
    EXPECT_EQ(GetParam().iExpected, GetParam().call(curve, output.data()));
    // Compares the whole buffer, so a single stray write before the refusal is noticed.
    EXPECT_EQ(std::vector<int32_t>(kLargestTable, kSentinel), output);
}

// The lambda copies the points because it runs after this function has returned. At the default 8
// bits the highest allowed coordinate is 255.
GUARD_CASE CurveGuard(const char* szName, std::vector<LUT_POINT> points, int32_t iBits = 8)
{
    return {szName,
            [points, iBits](CBezierCurve& c, int32_t* out) {
                return c.CreateCurveLut(points.data(), static_cast<int32_t>(points.size()), iBits, out);
            },
            -102};
}

const std::vector<int32_t> kInput12 = IdentityTable(12);
const std::vector<LUT_POINT> kTwoPoints = {{0, 0}, {255, 255}};
// Each ordered comparison with NaN is false, so a check for below minimum or above maximum would
// let it through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Cases with two failures at once pin the order of checks: auto and gamma report the range first,
// while curve, brightness and contrast report the null pointer first. Reordering the checks in the
// builders would change the code returned here.
const GUARD_CASE kGuardCases[] = {
    // bit depths around 8..16 for every operation
    {"AutoBits7", [](CBezierCurve& c, int32_t* out) { return c.CreateAutoLut(0, 0, 1.0, 7, out); }, -102},
    {"AutoBits17", [](CBezierCurve& c, int32_t* out) { return c.CreateAutoLut(0, 0, 1.0, 17, out); }, -102},
    {"CurveBits7", [](CBezierCurve& c, int32_t* out) { return c.CreateCurveLut(kTwoPoints.data(), 2, 7, out); }, -102},
    {"CurveBits17", [](CBezierCurve& c, int32_t* out) { return c.CreateCurveLut(kTwoPoints.data(), 2, 17, out); }, -102},
    {"BrightnessBits7", [](CBezierCurve& c, int32_t* out) { return c.CreateBrightnessLut(0, 7, out); }, -102},
    {"BrightnessBits17", [](CBezierCurve& c, int32_t* out) { return c.CreateBrightnessLut(0, 17, out); }, -102},
    {"ContrastBits7", [](CBezierCurve& c, int32_t* out) { return c.CreateContrastLut(0, 7, out); }, -102},
    {"ContrastBits17", [](CBezierCurve& c, int32_t* out) { return c.CreateContrastLut(0, 17, out); }, -102},
    {"GammaBits7", [](CBezierCurve&, int32_t* out) { return CBezierCurve::CreateGammaLut(1.0, 7, out); }, -102},
    {"GammaBits17", [](CBezierCurve&, int32_t* out) { return CBezierCurve::CreateGammaLut(1.0, 17, out); }, -102},
    {"ResampleBits7", [](CBezierCurve&, int32_t* out) { return CBezierCurve::ResampleLut(kInput12.data(), 7, 2, out); }, -102},
    {"ResampleBits17", [](CBezierCurve&, int32_t* out) { return CBezierCurve::ResampleLut(kInput12.data(), 17, 2, out); }, -102},
    // picture settings just outside their ranges
    {"AutoBrightness151", [](CBezierCurve& c, int32_t* out) { return c.CreateAutoLut(151, 0, 1.0, 12, out); }, -102},
    {"AutoContrastMinus51", [](CBezierCurve& c, int32_t* out) { return c.CreateAutoLut(0, -51, 1.0, 12, out); }, -102},
    {"AutoGamma2_21", [](CBezierCurve& c, int32_t* out) { return c.CreateAutoLut(0, 0, 2.21, 12, out); }, -102},
    {"AutoGammaNaN", [](CBezierCurve& c, int32_t* out) { return c.CreateAutoLut(0, 0, kNaN, 12, out); }, -102},
    {"BrightnessMinus151", [](CBezierCurve& c, int32_t* out) { return c.CreateBrightnessLut(-151, 12, out); }, -102},
    {"Contrast101", [](CBezierCurve& c, int32_t* out) { return c.CreateContrastLut(101, 12, out); }, -102},
    {"Gamma0_49", [](CBezierCurve&, int32_t* out) { return CBezierCurve::CreateGammaLut(0.49, 12, out); }, -102},
    {"GammaNaN", [](CBezierCurve&, int32_t* out) { return CBezierCurve::CreateGammaLut(kNaN, 12, out); }, -102},
    // null pointers, and which check wins when two fail
    {"AutoNullOutput", [](CBezierCurve& c, int32_t*) { return c.CreateAutoLut(0, 0, 1.0, 12, nullptr); }, -101},
    {"AutoNullOutputBrightness200", [](CBezierCurve& c, int32_t*) { return c.CreateAutoLut(200, 0, 1.0, 12, nullptr); }, -102},
    {"GammaNullOutputGamma3", [](CBezierCurve&, int32_t*) { return CBezierCurve::CreateGammaLut(3.0, 12, nullptr); }, -102},
    {"BrightnessNullOutputBits17", [](CBezierCurve& c, int32_t*) { return c.CreateBrightnessLut(0, 17, nullptr); }, -101},
    {"ContrastNullOutputContrast101", [](CBezierCurve& c, int32_t*) { return c.CreateContrastLut(101, 12, nullptr); }, -101},
    {"CurveNullPointsOnePoint", [](CBezierCurve& c, int32_t* out) { return c.CreateCurveLut(nullptr, 1, 8, out); }, -101},
    {"CurveNullOutput", [](CBezierCurve& c, int32_t*) { return c.CreateCurveLut(kTwoPoints.data(), 2, 8, nullptr); }, -101},
    {"ResampleNullInput", [](CBezierCurve&, int32_t* out) { return CBezierCurve::ResampleLut(nullptr, 12, 256, out); }, -101},
    {"ResampleNullOutput", [](CBezierCurve&, int32_t*) { return CBezierCurve::ResampleLut(kInput12.data(), 12, 256, nullptr); }, -101},
    // point counts
    {"CurveOnePoint", [](CBezierCurve& c, int32_t* out) { return c.CreateCurveLut(kTwoPoints.data(), 1, 8, out); }, -102},
    {"CurveTooManyPoints",
     [](CBezierCurve& c, int32_t* out) {
         // One more than the limit of 512. The points rise and fit a 12-bit table, so only their
         // number can be refused.
         std::vector<LUT_POINT> points(513);
         for (int32_t i = 0; i < 513; ++i)
         {
             points[i] = {i, i};
         }
         return c.CreateCurveLut(points.data(), 513, 12, out);
     },
     -102},
    // would draw outside the table or divide by a zero width
    CurveGuard("CurvePointLeftOfTable", {{-10, 0}, {255, 255}}),
    CurveGuard("CurvePointRightOfTable", {{0, 0}, {128, 128}, {256, 255}}),
    CurveGuard("CurvePointBelowTable", {{0, 0}, {128, -1}, {255, 255}}),
    CurveGuard("CurvePointAboveTable", {{0, 0}, {128, 256}, {255, 255}}),
    CurveGuard("CurvePointsSameX", {{0, 0}, {100, 20}, {100, 80}, {255, 255}}),
    CurveGuard("CurvePointsFallingX", {{0, 0}, {200, 100}, {100, 150}, {255, 255}}),
    {"ResampleCountZero", [](CBezierCurve&, int32_t* out) { return CBezierCurve::ResampleLut(kInput12.data(), 12, 0, out); }, -102},
    {"ResampleCountNegative", [](CBezierCurve&, int32_t* out) { return CBezierCurve::ResampleLut(kInput12.data(), 12, -1, out); }, -102},
};

INSTANTIATE_TEST_SUITE_P(Arguments, LutGuardTest, testing::ValuesIn(kGuardCases),
                         [](const testing::TestParamInfo<GUARD_CASE>& info) { return info.param.szName; });

// ---- one object across bit depths -------------------------------------------------------

// The work tables are sized by the first call; later, deeper calls must grow them
// and every call must start from a cleared table.
TEST(BezierCurveReuseTest, ServesSeveralDepthsInTurn)
{
    CBezierCurve curve;
    // The order grows the tables and then shrinks them again.
    for (const int32_t bits : {8, 16, 12})
    {
        const int32_t top = (1 << bits) - 1;
        const LUT_POINT points[] = {{0, 0}, {top, top}};
        std::vector<int32_t> table(top + 1, kSentinel);
        ASSERT_EQ(0, curve.CreateCurveLut(points, 2, bits, table.data()));
        EXPECT_EQ(IdentityTable(bits), table) << bits;

        std::vector<int32_t> autoTable(top + 1, kSentinel);
        ASSERT_EQ(0, curve.CreateAutoLut(150, 100, 0.5, bits, autoTable.data()));
        // Gamma, brightness and contrast each keep the last entry at the top value, so it survives
        // any accepted setting.
        EXPECT_EQ(top, autoTable[top]) << bits;
    }
    // The 12-bit pass just before left a full identity curve in the work table; without clearing,
    // entries 99 and 201 would come back as 99 and 201.
    const LUT_POINT late[] = {{100, 100}, {200, 200}};
    std::vector<int32_t> table(4096, kSentinel);
    ASSERT_EQ(0, curve.CreateCurveLut(late, 2, 12, table.data()));
    EXPECT_EQ(0, table[99]);
    EXPECT_EQ(0, table[201]);
}

} // namespace
