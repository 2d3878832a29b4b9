/*
 * Fills lookup tables by forwarding to the producer's curve object, and bridges its signed entries
 * to the editor's unsigned ones. The automatic and control-point tables are computed in the member
 * scratch vector and copied out on success, while the gamma, brightness and contrast tables go
 * straight into the caller's buffer. Calls on one object must not overlap, because the scratch
 * vector is shared.
 */
#include "BezierCurve.h"

#include <algorithm>
#include <new>

namespace CurveLut {

namespace {

using GenICam::Client::LUT_ERR_NO_MEMORY;
using GenICam::Client::LUT_ERR_NULL_POINTER;
using GenICam::Client::LUT_ERR_OUT_OF_RANGE;
using GenICam::Client::LUT_SUCCESS;

// 12 bits give 4096 entries; a width outside 8 to 16 gives one, so the producer gets a non-null
// buffer and judges the width itself.
size_t TableLength(int32_t iBits)
{
    return iBits >= 8 && iBits <= 16 ? size_t{1} << iBits : 1;
}

} // namespace

// The producer's code checks every argument before it writes, so its codes and their order
// pass through unchanged; only a full success reaches the caller's table.
template <typename Compute>
int32_t CBezierCurve::__ComputeInto(int32_t iBits, uint32_t* pLut, Compute compute)
{
    if (pLut == nullptr)
    {
        return compute(nullptr);
    }
    const size_t n = TableLength(iBits);
    try
    {
        // Shrinking matters too: after a 16-bit table, a 12-bit one must copy 4096 entries, not
        // 65536.
        m_Scratch.resize(n);
    }
    catch (const std::bad_alloc&)
    {
        return LUT_ERR_NO_MEMORY;
    }
    const int32_t iResult = compute(m_Scratch.data());
    if (iResult == LUT_SUCCESS)
    {
        std::transform(m_Scratch.begin(), m_Scratch.end(), pLut, [](int32_t v) { return static_cast<uint32_t>(v); });
    }
    return iResult;
}

int32_t CBezierCurve::CreateAutoLut(int32_t iBrightness, int32_t iContrast, double dGamma, int32_t iBits,
                                    uint32_t* pLut)
{
    return __ComputeInto(iBits, pLut, [&](int32_t* pTable) {
        return m_Curve.CreateAutoLut(iBrightness, iContrast, dGamma, iBits, pTable);
    });
}

int32_t CBezierCurve::CreateCurveLut(const LUT_POINT* pPoints, int32_t iCount, int32_t iBits, uint32_t* pLut)
{
    if (pPoints == nullptr || pLut == nullptr)
    {
        return LUT_ERR_NULL_POINTER;
    }
    // Only the upper limit is checked here; a low count goes on to the producer.
    if (iCount > kMaxPoints)
    {
        return LUT_ERR_OUT_OF_RANGE;
    }
    return __ComputeInto(iBits, pLut, [&](int32_t* pTable) {
        return m_Curve.CreateCurveLut(pPoints, iCount, iBits, pTable);
    });
}

int32_t CBezierCurve::CreateGammaLut(double dGamma, int32_t iBits, int32_t* pLut)
{
    return GenICam::Client::CBezierCurve::CreateGammaLut(dGamma, iBits, pLut);
}

int32_t CBezierCurve::CreateBrightnessLut(int32_t iBrightness, int32_t iBits, int32_t* pLut)
{
    return m_Curve.CreateBrightnessLut(iBrightness, iBits, pLut);
}

int32_t CBezierCurve::CreateContrastLut(int32_t iContrast, int32_t iBits, int32_t* pLut)
{
    return m_Curve.CreateContrastLut(iContrast, iBits, pLut);
}

} // namespace CurveLut
