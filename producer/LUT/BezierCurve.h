#pragma once

#include <cstdint>
#include <vector>

namespace GenICam {
namespace Client {

// A control point of a look-up-table curve, in table units (0 .. 2^bits - 1).
struct LUT_POINT
{
    int32_t x;
    int32_t y;
};

enum LUT_RESULT : int32_t
{
    LUT_SUCCESS = 0,
    LUT_ERR_NULL_POINTER = -101,
    LUT_ERR_OUT_OF_RANGE = -102,
    LUT_ERR_NO_MEMORY = -103
};

// Builds look-up tables of 2^bits entries (bits 8 to 16) from chains of cubic
// Bezier segments. The work tables are kept between calls so that redrawing a
// curve does not allocate again; they grow when a call asks for more bits.
class CBezierCurve
{
public:
    CBezierCurve() = default;
    virtual ~CBezierCurve() = default;
    CBezierCurve(const CBezierCurve&) = delete;
    CBezierCurve& operator=(const CBezierCurve&) = delete;

    // out = contrast(brightness(gamma(i)))
    int32_t CreateAutoLut(int32_t iBrightness, int32_t iContrast, double dGamma, int32_t iBits, int32_t* pLut);
    // Points need strictly rising x and both coordinates inside the table;
    // entries left of the first point and right of the last stay 0.
    int32_t CreateCurveLut(const LUT_POINT* pPoints, int32_t iCount, int32_t iBits, int32_t* pLut);
    int32_t CreateBrightnessLut(int32_t iBrightness, int32_t iBits, int32_t* pLut);
    int32_t CreateContrastLut(int32_t iContrast, int32_t iBits, int32_t* pLut);
    static int32_t CreateGammaLut(double dGamma, int32_t iBits, int32_t* pLut);
    // Takes iCount evenly spaced entries of a 2^bits table, shifted down to 8 bits.
    static int32_t ResampleLut(const int32_t* pInput, int32_t iBits, int32_t iCount, int32_t* pOutput);

private:
    struct CURVE_POINT
    {
        double x;
        double y;
    };

    // Control points in the unit square, the table length and the curve table.
    struct SEGMENT_SET
    {
        const CURVE_POINT* pPoints;
        int32_t iLength;
        double* pCurve;
    };

    // Draws the segment a..b; p and q are the neighbours that set its slopes.
    static void FillSegment(const SEGMENT_SET& set, int32_t p, int32_t a, int32_t b, int32_t q);
    template <typename T>
    static int32_t __PrepareTable(std::vector<T>& table, int32_t iLength);
    static void __CurveToLut(const std::vector<double>& curve, int32_t* pLut);
    static int32_t __CheckControlPoints(const LUT_POINT* pPoints, int32_t iCount, int32_t iLength);

    std::vector<double> m_BrightnessCurve;
    std::vector<double> m_ContrastCurve;
    std::vector<double> m_PointCurve;
    std::vector<int32_t> m_AutoA;
    std::vector<int32_t> m_AutoB;
};

} // namespace Client
} // namespace GenICam
