/*
 * Checks the table builders of CBezierCurve against fixed numbers, in two parameterised suites and
 * two single tests. SampleCases pairs a successful call with a few expected entries, while
 * GuardCases pairs a refused call with its error code. Most tables start out filled with a value
 * that no 12-bit entry can have, which exposes both entries left unwritten and writes made by a
 * refused call. A new case is a new row in one of the two lists; the test bodies stay as they are.
 */
#include "../BezierCurve.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using CurveLut::CBezierCurve;
using CurveLut::LUT_POINT;

constexpr int32_t kBits = 12;
constexpr size_t kEntries = 4096;
constexpr uint32_t kSentinel = 0xDEADBEEF;

// One successful call and the entries to look up afterwards, as pairs of index and expected value.
struct SAMPLE_CASE
{
    std::string name;
    std::function<int32_t(CBezierCurve&, std::vector<uint32_t>&)> make;
    std::vector<std::pair<size_t, uint32_t>> samples;
};

// Signed building blocks are read back through the same unsigned table.
int32_t Signed(std::vector<uint32_t>& table, const std::function<int32_t(int32_t*)>& make)
{
    // The signed builders need an int32_t buffer of their own. Copying converts modulo 2^32, so a
    // stray -1 would arrive as 4294967295 and fail the 4095 limit in EntriesMatch instead of
    // passing unseen.
    std::vector<int32_t> values(kEntries);
    const int32_t iResult = make(values.data());
    std::copy(values.begin(), values.end(), table.begin());
    return iResult;
}

std::vector<SAMPLE_CASE> SampleCases()
{
    return {
        {"NeutralAutoIsNotIdentity",
         [](CBezierCurve& c, std::vector<uint32_t>& t) { return c.CreateAutoLut(0, 0, 1.0, kBits, t.data()); },
         {{0, 0}, {1000, 1000}, {2047, 2047}, {2560, 2560}, {3500, 3547}, {3530, 3578}, {4000, 4018}, {4095, 4095}}},
        {"TwoCornerPointsAreIdentity",
         [](CBezierCurve& c, std::vector<uint32_t>& t) {
             // The smallest point count that is accepted; a single point is refused in GuardCases.
             const LUT_POINT p[] = {{0, 0}, {4095, 4095}};
             return c.CreateCurveLut(p, 2, kBits, t.data());
         },
         {{0, 0}, {1, 1}, {2048, 2048}, {4094, 4094}, {4095, 4095}}},
        {"ThreePointCurve",
         [](CBezierCurve& c, std::vector<uint32_t>& t) {
             // The result bends between the points: at 1024 a straight line would give 1536, but
             // 1728 is expected, 192 higher. At the middle point itself the curve passes exactly
             // through 3072.
             const LUT_POINT p[] = {{0, 0}, {2048, 3072}, {4095, 4095}};
             return c.CreateCurveLut(p, 3, kBits, t.data());
         },
         {{1024, 1728}, {2048, 3072}, {3072, 3776}}},
        {"BrightnessUp",
         [](CBezierCurve& c, std::vector<uint32_t>& t) {
             // Raises 1600 by 1920 to 3520; the next case lowers 3520 by the same 1920 with the
             // opposite sign.
             return Signed(t, [&](int32_t* p) { return c.CreateBrightnessLut(150, kBits, p); });
         },
         {{1600, 3520}}},
        {"BrightnessDown",
         [](CBezierCurve& c, std::vector<uint32_t>& t) {
             return Signed(t, [&](int32_t* p) { return c.CreateBrightnessLut(-150, kBits, p); });
         },
         {{3520, 1600}}},
        {"ContrastUp",
         [](CBezierCurve& c, std::vector<uint32_t>& t) {
             // 2048 stays fixed and the samples move away from it by 800: 1008 falls to 208 and
             // 3056 rises to 3856. The outer two show the clamping, since 500 - 800 would be
             // negative and 3500 + 800 would be 4300.
             return Signed(t, [&](int32_t* p) { return c.CreateContrastLut(100, kBits, p); });
         },
         {{500, 0}, {1008, 208}, {2048, 2048}, {3056, 3856}, {3500, 4095}}},
        {"ContrastDown",
         [](CBezierCurve& c, std::vector<uint32_t>& t) {
             // Half the amount of the case above and in the other direction: 1008 and 3056 both
             // move 400 towards 2048.
             return Signed(t, [&](int32_t* p) { return c.CreateContrastLut(-50, kBits, p); });
         },
         {{1008, 1408}, {2048, 2048}, {3056, 2656}}},
        {"GammaHalf",
         [](CBezierCurve& c, std::vector<uint32_t>& t) {
             // The numbers fit an exponent of 1 / gamma, here 2: half of full scale becomes a
             // quarter, so 2048 gives 1024, and entry 1 rounds down to 0.
             return Signed(t, [&](int32_t* p) { return c.CreateGammaLut(0.5, kBits, p); });
         },
         {{1, 0}, {2048, 1024}}},
        {"GammaHigh",
         [](CBezierCurve& c, std::vector<uint32_t>& t) {
             // Gamma above 1 lifts the dark end steeply: 4095 * (1 / 4095)^(1 / 2.2) is about
             // 93.4, hence 93 at entry 1.
             return Signed(t, [&](int32_t* p) { return c.CreateGammaLut(2.2, kBits, p); });
         },
         {{1, 93}}},
    };
}

class LutSampleTest : public testing::TestWithParam<SAMPLE_CASE>
{
};

TEST_P(LutSampleTest, EntriesMatch)
{
    CBezierCurve curve;
    std::vector<uint32_t> table(kEntries, kSentinel);
    // A refused call ends the test here, before the samples are compared with a table that was not
    // built.
    ASSERT_EQ(0, GetParam().make(curve, table));
    for (const auto& [index, expected] : GetParam().samples)
    {
        EXPECT_EQ(expected, table[index]) << "entry " << index;
    }
    for (uint32_t value : table)
    {
        // Covers the entries without a sample: one that a direct builder call left at kSentinel is
        // far above 4095.
        ASSERT_LE(value, 4095u);
    }
}

// GoogleTest wants these names unique within the suite and made of letters, digits and
// underscores, so keep spaces out of the name field.
INSTANTIATE_TEST_SUITE_P(Tables, LutSampleTest, testing::ValuesIn(SampleCases()),
                         [](const auto& info) { return info.param.name; });

TEST(LutGammaTest, OneIsIdentity)
{
    CBezierCurve curve;
    // Filled with -1 because 0 is the right answer for entry 0 and would hide a missing write
    // there.
    std::vector<int32_t> table(kEntries, -1);
    ASSERT_EQ(0, curve.CreateGammaLut(1.0, kBits, table.data()));
    for (size_t i = 0; i < kEntries; ++i)
    {
        ASSERT_EQ(static_cast<int32_t>(i), table[i]);
    }
}

struct GUARD_CASE
{
    std::string name;
    int32_t iExpected;
    // Cases about a null table leave the pointer parameter unnamed and pass nullptr themselves.
    std::function<int32_t(CBezierCurve&, uint32_t*)> call;
};

// The points lie on the identity line with rising x, so a prefix of any length from 2 to 16 is a
// valid curve and a refusal can be put down to the count or the bit depth alone.
const LUT_POINT kSeventeen[17] = {{0, 0},       {100, 100},   {200, 200},   {300, 300},   {400, 400},   {500, 500},
                                  {600, 600},   {700, 700},   {800, 800},   {900, 900},   {1000, 1000}, {1100, 1100},
                                  {1200, 1200}, {1300, 1300}, {1400, 1400}, {1500, 1500}, {4095, 4095}};

std::vector<GUARD_CASE> GuardCases()
{
    using C = CBezierCurve;
    // -102 stands for a value out of range and -101 for a null pointer. When both apply, the order
    // of checks decides: CreateAutoLut looks at the range first, CreateCurveLut at the pointers
    // first. The parameter cases lie just past values that SampleCases uses successfully, for
    // example 151 against 150 for brightness and 0.49 against 0.5 for gamma.
    return {
        {"GammaLow", -102, [](C& c, uint32_t* t) { return c.CreateAutoLut(0, 0, 0.49, kBits, t); }},
        {"GammaHigh", -102, [](C& c, uint32_t* t) { return c.CreateAutoLut(0, 0, 2.21, kBits, t); }},
        {"BrightnessHigh", -102, [](C& c, uint32_t* t) { return c.CreateAutoLut(151, 0, 1.0, kBits, t); }},
        {"ContrastLow", -102, [](C& c, uint32_t* t) { return c.CreateAutoLut(0, -51, 1.0, kBits, t); }},
        {"ContrastHigh", -102, [](C& c, uint32_t* t) { return c.CreateAutoLut(0, 101, 1.0, kBits, t); }},
        {"AutoBitsLow", -102, [](C& c, uint32_t* t) { return c.CreateAutoLut(0, 0, 1.0, 7, t); }},
        {"AutoBitsHigh", -102, [](C& c, uint32_t* t) { return c.CreateAutoLut(0, 0, 1.0, 17, t); }},
        {"AutoRangeBeforeNull", -102, [](C& c, uint32_t*) { return c.CreateAutoLut(151, 0, 1.0, kBits, nullptr); }},
        {"AutoNullTable", -101, [](C& c, uint32_t*) { return c.CreateAutoLut(0, 0, 1.0, kBits, nullptr); }},
        {"CurveOnePoint", -102,
         [](C& c, uint32_t* t) { return c.CreateCurveLut(kSeventeen, 1, kBits, t); }},
        {"CurveSeventeenPoints", -102,
         [](C& c, uint32_t* t) { return c.CreateCurveLut(kSeventeen, 17, kBits, t); }},
        {"CurveBits", -102, [](C& c, uint32_t* t) { return c.CreateCurveLut(kSeventeen, 2, 17, t); }},
        {"CurveNullBeforeRange", -101,
         [](C& c, uint32_t*) { return c.CreateCurveLut(kSeventeen, 17, 17, nullptr); }},
        {"CurveNullPoints", -101, [](C& c, uint32_t* t) { return c.CreateCurveLut(nullptr, 3, kBits, t); }},
        // Points out of x order would divide by zero and fill the table with garbage.
        {"CurveEqualX", -102,
         [](C& c, uint32_t* t) {
             const LUT_POINT p[] = {{0, 0}, {1000, 900}, {1000, 1200}, {4095, 4095}};
             return c.CreateCurveLut(p, 4, kBits, t);
         }},
        {"CurveFallingX", -102,
         [](C& c, uint32_t* t) {
             const LUT_POINT p[] = {{0, 0}, {2000, 900}, {1000, 1200}, {4095, 4095}};
             return c.CreateCurveLut(p, 4, kBits, t);
         }},
    };
}

class LutGuardTest : public testing::TestWithParam<GUARD_CASE>
{
};

// A refused call leaves the caller's table exactly as it was, even after an earlier success.
TEST_P(LutGuardTest, RefusesWithoutWriting)
{
    CBezierCurve curve;
    std::vector<uint32_t> table(kEntries, kSentinel);
    EXPECT_EQ(GetParam().iExpected, GetParam().call(curve, table.data()));
    EXPECT_EQ(std::vector<uint32_t>(kEntries, kSentinel), table);
}

INSTANTIATE_TEST_SUITE_P(Arguments, LutGuardTest, testing::ValuesIn(GuardCases()),
                         [](const auto& info) { return info.param.name; });

// Unlike the guard suite, this reuses one object and one table, so the refusal has to preserve
// real curve data and not just the initial fill.
TEST(LutCurveTest, SixteenPointsAreAcceptedAndRefusalKeepsThePreviousTable)
{
    CBezierCurve curve;
    std::vector<uint32_t> table(kEntries, kSentinel);
    ASSERT_EQ(0, curve.CreateCurveLut(kSeventeen, 16, kBits, table.data()));
    // The sixteenth point is (1500, 1500), so this reads the table at the last point handed in.
    EXPECT_EQ(1500u, table[1500]);
    const std::vector<uint32_t> drawn = table;
    const LUT_POINT crossed[] = {{0, 0}, {3000, 100}, {2000, 4000}, {4095, 4095}};
    EXPECT_EQ(-102, curve.CreateCurveLut(crossed, 4, kBits, table.data()));
    EXPECT_EQ(drawn, table);
}

} // namespace
