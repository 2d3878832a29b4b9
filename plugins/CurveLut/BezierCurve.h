#pragma once

#include "../../producer/LUT/BezierCurve.h"

#include <cstdint>
#include <vector>

namespace CurveLut {

using LUT_POINT = GenICam::Client::LUT_POINT;

// The editor's tables: 2^bits unsigned entries from the producer's curve code, at most
// 16 control points, and a result table written only when the whole computation succeeds.
class CBezierCurve
{
public:
    static constexpr int32_t kMaxPoints = 16;

    CBezierCurve() = default;
    virtual ~CBezierCurve() = default;
    CBezierCurve(const CBezierCurve&) = delete;
    CBezierCurve& operator=(const CBezierCurve&) = delete;

    // out = contrast(brightness(gamma(i)))
    int32_t CreateAutoLut(int32_t iBrightness, int32_t iContrast, double dGamma, int32_t iBits, uint32_t* pLut);
    // Points need strictly rising x inside the table; non-rising x is refused with -102.
    int32_t CreateCurveLut(const LUT_POINT* pPoints, int32_t iCount, int32_t iBits, uint32_t* pLut);
    int32_t CreateGammaLut(double dGamma, int32_t iBits, int32_t* pLut);
    int32_t CreateBrightnessLut(int32_t iBrightness, int32_t iBits, int32_t* pLut);
    int32_t CreateContrastLut(int32_t iContrast, int32_t iBits, int32_t* pLut);

private:
    template <typename Compute>
    int32_t __ComputeInto(int32_t iBits, uint32_t* pLut, Compute compute);

    GenICam::Client::CBezierCurve m_Curve;
    // Receives each result first, so a refused computation leaves the caller's table as it was.
    std::vector<int32_t> m_Scratch;
};

} // namespace CurveLut
