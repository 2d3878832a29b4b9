/*
 * Turns settings or control points into integer look-up tables of 256 to 65536 entries. The curve,
 * brightness and contrast builders share one path: check the arguments, clear a work table, place
 * control points in the unit square, let FillSegment draw each stretch as doubles, then round the
 * result into the caller's table. Gamma is computed directly with a power function. The combined
 * table comes from running the three setting builders and indexing one result by the next. Work
 * tables belong to the object, so calls on one object must not overlap.
 */
#include "BezierCurve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace GenICam {
namespace Client {

namespace {

// DepthScale and ResampleLut also use this as the 8-bit base depth, so changing it alters scaling
// and not just the accepted range.
constexpr int32_t kMinBits = 8;
constexpr int32_t kMaxBits = 16;
constexpr int32_t kMinPoints = 2;
constexpr int32_t kMaxPoints = 512;
constexpr int32_t kMaxBrightness = 150;
constexpr int32_t kMinContrast = -50;
constexpr int32_t kMaxContrast = 100;
constexpr double kMinGamma = 0.5;
constexpr double kMaxGamma = 2.2;

bool IsBitsInRange(int32_t iBits)
{
    return iBits >= kMinBits && iBits <= kMaxBits;
}

bool IsBrightnessInRange(int32_t iBrightness)
{
    return iBrightness >= -kMaxBrightness && iBrightness <= kMaxBrightness;
}

bool IsContrastInRange(int32_t iContrast)
{
    return iContrast >= kMinContrast && iContrast <= kMaxContrast;
}

// Written so that NaN fails too.
bool IsGammaInRange(double dGamma)
{
    return dGamma >= kMinGamma && dGamma <= kMaxGamma;
}

int32_t TableLength(int32_t iBits)
{
    return int32_t{1} << iBits;
}

// Scale of the 8-bit constants of the picture settings at this depth.
int32_t DepthScale(int32_t iBits)
{
    return int32_t{1} << (iBits - kMinBits);
}

// Rounds correctly only from zero upwards, because the cast cuts towards zero: 2047.5 becomes
// 2048, but -1.6 would become -1.
int32_t Nearest(double dValue)
{
    return static_cast<int32_t>(dValue + 0.5);
}

} // namespace

template <typename T>
int32_t CBezierCurve::__PrepareTable(std::vector<T>& table, int32_t iLength)
{
    try
    {
        // assign resets every entry, which leaves 0 wherever the next curve draws nothing, and
        // reuses the storage when it is already large enough.
        table.assign(static_cast<size_t>(iLength), T{});
    }
    catch (const std::bad_alloc&)
    {
        return LUT_ERR_NO_MEMORY;
    }
    return LUT_SUCCESS;
}

void CBezierCurve::__CurveToLut(const std::vector<double>& curve, int32_t* pLut)
{
    const int32_t iTop = static_cast<int32_t>(curve.size()) - 1;
    for (size_t i = 0; i < curve.size(); ++i)
    {
        pLut[i] = std::clamp(Nearest(curve[i] * iTop), 0, iTop);
    }
}

// Anything else would draw outside the table or divide by a zero width.
int32_t CBezierCurve::__CheckControlPoints(const LUT_POINT* pPoints, int32_t iCount, int32_t iLength)
{
    const auto isInTable = [iLength](int32_t v) { return v >= 0 && v < iLength; };
    for (int32_t i = 0; i < iCount; ++i)
    {
        if (!isInTable(pPoints[i].x) || !isInTable(pPoints[i].y))
        {
            return LUT_ERR_OUT_OF_RANGE;
        }
        if (i > 0 && pPoints[i].x <= pPoints[i - 1].x)
        {
            return LUT_ERR_OUT_OF_RANGE;
        }
    }
    return LUT_SUCCESS;
}

// The x handles are taken as evenly spaced, which makes x linear in t, so y follows directly for
// each table index. A point's slope is that of the chord between its two neighbours, so adjoining
// segments meet without a kink. At an outer end p equals a, or q equals b.
void CBezierCurve::FillSegment(const SEGMENT_SET& set, int32_t p, int32_t a, int32_t b, int32_t q)
{
    const CURVE_POINT& before = set.pPoints[p];
    const CURVE_POINT& start = set.pPoints[a];
    const CURVE_POINT& end = set.pPoints[b];
    const CURVE_POINT& after = set.pPoints[q];
    const double dx = end.x - start.x;

    double c1 = 0.0;
    double c2 = 0.0;
    if (p == a && b == q)
    {
        c1 = start.y + (end.y - start.y) / 3;
        c2 = start.y + 2 * (end.y - start.y) / 3;
    }
    else if (p == a)
    {
        // Only the end slope is known, so the first handle goes halfway between the start and the
        // second handle. For table units (0,0), (2048,3072), (4095,4095) the slope is 1, c2 is
        // 2389.33 and c1 is 1194.67, which puts entry 1024 at 1728.
        const double slopeOut = (after.y - start.y) / (after.x - start.x);
        c2 = end.y - slopeOut * dx / 3;
        c1 = start.y + (c2 - start.y) / 2;
    }
    else if (b == q)
    {
        const double slopeIn = (end.y - before.y) / (end.x - before.x);
        c1 = start.y + slopeIn * dx / 3;
        c2 = end.y + (c1 - end.y) / 2;
    }
    else
    {
        const double slopeIn = (end.y - before.y) / (end.x - before.x);
        const double slopeOut = (after.y - start.y) / (after.x - start.x);
        c1 = start.y + slopeIn * dx / 3;
        c2 = end.y - slopeOut * dx / 3;
    }

    const int32_t iTop = set.iLength - 1;
    const double span = dx * iTop;
    // A joint may fall between entries: the contrast centre 0.5 at 12 bits is 2047.5 and rounds to
    // entry 2048. The segment before it may step onto that entry too, so segments have to be drawn
    // from left to right for the later one to overwrite it.
    const int32_t iSteps = Nearest(span);
    const int32_t iFirst = Nearest(start.x * iTop);
    for (int32_t k = 0; k <= iSteps && iFirst + k < set.iLength; ++k)
    {
        const double t = k / span;
        const double u = 1 - t;
        const double y = start.y * u * u * u + 3 * c1 * u * u * t + 3 * c2 * u * t * t + end.y * t * t * t;
        // Handles can push the curve out of the unit square. At contrast 100 and 12 bits the first
        // segment has handles at -64 and -128 table units and dips to about -46, which is stored
        // as 0.
        set.pCurve[iFirst + k] = std::clamp(y, 0.0, 1.0);
    }
}

int32_t CBezierCurve::CreateCurveLut(const LUT_POINT* pPoints, int32_t iCount, int32_t iBits, int32_t* pLut)
{
    if (pPoints == nullptr || pLut == nullptr)
    {
        return LUT_ERR_NULL_POINTER;
    }
    if (!IsBitsInRange(iBits) || iCount < kMinPoints || iCount > kMaxPoints)
    {
        return LUT_ERR_OUT_OF_RANGE;
    }
    const int32_t n = TableLength(iBits);
    // A non-zero result is an error code. pLut is written only by the last step, so a refused call
    // leaves it as it was.
    if (const int32_t iResult = __CheckControlPoints(pPoints, iCount, n))
    {
        return iResult;
    }
    if (const int32_t iResult = __PrepareTable(m_PointCurve, n))
    {
        return iResult;
    }

    std::array<CURVE_POINT, kMaxPoints> points;
    for (int32_t i = 0; i < iCount; ++i)
    {
        // Dividing by n - 1 rather than n puts the last entry at exactly 1.0.
        points[i] = {static_cast<double>(pPoints[i].x) / (n - 1), static_cast<double>(pPoints[i].y) / (n - 1)};
    }
    const SEGMENT_SET set{points.data(), n, m_PointCurve.data()};
    // Two points need their own call, because the general form below would read points[2], which
    // is not filled.
    if (iCount == 2)
    {
        FillSegment(set, 0, 0, 1, 1);
    }
    else
    {
        FillSegment(set, 0, 0, 1, 2);
        // Three points give no pass here; five points give d = 0 and 1, the segments 1..2 and
        // 2..3.
        for (int32_t d = 0; d < iCount - 3; ++d)
        {
            FillSegment(set, d, d + 1, d + 2, d + 3);
        }
        FillSegment(set, iCount - 3, iCount - 2, iCount - 1, iCount - 1);
    }
    __CurveToLut(m_PointCurve, pLut);
    return LUT_SUCCESS;
}

int32_t CBezierCurve::CreateBrightnessLut(int32_t iBrightness, int32_t iBits, int32_t* pLut)
{
    if (pLut == nullptr)
    {
        return LUT_ERR_NULL_POINTER;
    }
    if (!IsBrightnessInRange(iBrightness) || !IsBitsInRange(iBits))
    {
        return LUT_ERR_OUT_OF_RANGE;
    }
    const int32_t n = TableLength(iBits);
    if (const int32_t iResult = __PrepareTable(m_BrightnessCurve, n))
    {
        return iResult;
    }

    // The middle point slides along a falling diagonal around (mid, mid). At 12 bits iLow is 1600,
    // iHigh 3520 and mid 2560; brightness 150 gives off 960 and the point (1600, 3520).
    const int32_t s = DepthScale(iBits);
    const int32_t iLimit = kMaxBrightness * s;
    const int32_t iLow = 100 * s;
    const int32_t iHigh = 220 * s;
    const int32_t iShift = iBrightness * s;
    const double mid = (iLow + iHigh) / 2.0;
    // The cast comes first because iShift / iLimit as integers would be 0 for all but the extreme
    // settings.
    const double off = static_cast<double>(iShift) / iLimit * (iHigh - iLow) / 2;
    const double top = n - 1;
    // The point beyond x = 1 only bends the end of the upper segment.
    const CURVE_POINT points[] = {{0.0, 0.0},
                                  {static_cast<int32_t>(mid - off) / top, static_cast<int32_t>(mid + off) / top},
                                  {1.0, 1.0},
                                  {1.1, 1.0}};
    const SEGMENT_SET set{points, n, m_BrightnessCurve.data()};
    FillSegment(set, 0, 0, 1, 2);
    FillSegment(set, 0, 1, 2, 3);
    __CurveToLut(m_BrightnessCurve, pLut);
    return LUT_SUCCESS;
}

int32_t CBezierCurve::CreateContrastLut(int32_t iContrast, int32_t iBits, int32_t* pLut)
{
    if (pLut == nullptr)
    {
        return LUT_ERR_NULL_POINTER;
    }
    if (!IsContrastInRange(iContrast) || !IsBitsInRange(iBits))
    {
        return LUT_ERR_OUT_OF_RANGE;
    }
    const int32_t n = TableLength(iBits);
    if (const int32_t iResult = __PrepareTable(m_ContrastCurve, n))
    {
        return iResult;
    }

    const int32_t s = DepthScale(iBits);
    // The quarter points move by iHalf in opposite directions while the centre stays put. Contrast
    // 100 at 12 bits gives iHalf 800, so 1008 maps to 208 and 3056 to 3856.
    const int32_t iLow = 63 * s;
    const int32_t iHigh = 191 * s;
    const int32_t iHalf = iContrast * s / 2;
    const double top = n - 1;
    const CURVE_POINT points[] = {{0.0, 0.0},
                                  {iLow / top, (iLow - iHalf) / top},
                                  {0.5, 0.5},
                                  {iHigh / top, (iHigh + iHalf) / top},
                                  {1.0, 1.0}};
    const SEGMENT_SET set{points, n, m_ContrastCurve.data()};
    FillSegment(set, 0, 0, 1, 2);
    FillSegment(set, 0, 1, 2, 3);
    FillSegment(set, 1, 2, 3, 4);
    FillSegment(set, 2, 3, 4, 4);
    __CurveToLut(m_ContrastCurve, pLut);
    return LUT_SUCCESS;
}

int32_t CBezierCurve::CreateGammaLut(double dGamma, int32_t iBits, int32_t* pLut)
{
    if (!IsGammaInRange(dGamma) || !IsBitsInRange(iBits))
    {
        return LUT_ERR_OUT_OF_RANGE;
    }
    if (pLut == nullptr)
    {
        return LUT_ERR_NULL_POINTER;
    }
    const int32_t n = TableLength(iBits);
    const double top = n - 1;
    for (int32_t i = 0; i < n; ++i)
    {
        pLut[i] = static_cast<int32_t>(std::pow(i / top, 1.0 / dGamma) * top);
    }
    return LUT_SUCCESS;
}

int32_t CBezierCurve::CreateAutoLut(int32_t iBrightness, int32_t iContrast, double dGamma, int32_t iBits,
                                    int32_t* pLut)
{
    // All settings are checked before work starts, which is why the result of CreateGammaLut can
    // be ignored further down.
    if (!IsBrightnessInRange(iBrightness) || !IsContrastInRange(iContrast) || !IsGammaInRange(dGamma) ||
        !IsBitsInRange(iBits))
    {
        return LUT_ERR_OUT_OF_RANGE;
    }
    if (pLut == nullptr)
    {
        return LUT_ERR_NULL_POINTER;
    }
    const int32_t n = TableLength(iBits);
    if (const int32_t iResult = __PrepareTable(m_AutoA, n))
    {
        return iResult;
    }
    if (const int32_t iResult = __PrepareTable(m_AutoB, n))
    {
        std::vector<int32_t>().swap(m_AutoA);
        return iResult;
    }

    // Every step yields values below n, so each one can index the next table.
    CreateGammaLut(dGamma, iBits, m_AutoA.data());
    if (const int32_t iResult = CreateBrightnessLut(iBrightness, iBits, m_AutoB.data()))
    {
        return iResult;
    }
    // Folds gamma and brightness into m_AutoA, which frees m_AutoB to receive the contrast table.
    for (int32_t& value : m_AutoA)
    {
        value = m_AutoB[value];
    }
    if (const int32_t iResult = CreateContrastLut(iContrast, iBits, m_AutoB.data()))
    {
        return iResult;
    }
    for (int32_t i = 0; i < n; ++i)
    {
        pLut[i] = m_AutoB[m_AutoA[i]];
    }
    return LUT_SUCCESS;
}

int32_t CBezierCurve::ResampleLut(const int32_t* pInput, int32_t iBits, int32_t iCount, int32_t* pOutput)
{
    if (pInput == nullptr || pOutput == nullptr)
    {
        return LUT_ERR_NULL_POINTER;
    }
    if (!IsBitsInRange(iBits) || iCount < 1)
    {
        return LUT_ERR_OUT_OF_RANGE;
    }
    // Integer division: a 12-bit table and a count of 256 give step 16, while 300 gives 13 and
    // stops at entry 3887. A count above the length gives step 0, so entry 0 is repeated.
    const int32_t iStep = TableLength(iBits) / iCount;
    const int32_t iShift = iBits - kMinBits;
    for (int32_t i = 0; i < iCount; ++i)
    {
        pOutput[i] = pInput[i * iStep] >> iShift;
    }
    return LUT_SUCCESS;
}

} // namespace Client
} // namespace GenICam
