// The fixed zoom percentages that the zoom box and the image window's wheel zoom step through.
#pragma once

#include <cstdint>
#include <vector>

class CZoomStepList {
public:
    CZoomStepList();

    // The first step strictly above the percent, else the largest step.
    int32_t GetNextStep(int32_t percent) const;
    // The last step strictly below the percent, else the smallest step.
    int32_t GetPrevStep(int32_t percent) const;
    // The wheel's steps: zooming in rounds the current percent, zooming out truncates it.
    double GetZoomInStep(double percent) const;
    double GetZoomOutStep(double percent) const;
    int32_t GetMinStep() const { return m_Steps.front(); }
    int32_t GetMaxStep() const { return m_Steps.back(); }

private:
    std::vector<int32_t> m_Steps;
};
