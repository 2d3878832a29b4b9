/*
 * Finds the neighbours of a percent in one ascending table; both searches and the limits read from
 * its ends depend on that order.
 */
#include "mainwindow/ZoomStepList.h"

CZoomStepList::CZoomStepList()
    : m_Steps{5, 10, 15, 20, 30, 50, 70, 100, 150, 200, 300, 500, 700, 1000, 1500, 2000, 3000, 5000, 7000, 10000} {}

int32_t CZoomStepList::GetNextStep(int32_t percent) const {
    for (int32_t step : m_Steps) {
        if (step > percent) {
            return step;
        }
    }
    return GetMaxStep();
}

int32_t CZoomStepList::GetPrevStep(int32_t percent) const {
    for (auto step = m_Steps.rbegin(); step != m_Steps.rend(); ++step) {
        if (*step < percent) {
            return *step;
        }
    }
    return GetMinStep();
}

// 99.6 counts as 100, so the next step is 150, not 100.
double CZoomStepList::GetZoomInStep(double percent) const {
    return GetNextStep(static_cast<int32_t>(percent + 0.5));
}

// 100.4 counts as 100, so the previous step is 70.
double CZoomStepList::GetZoomOutStep(double percent) const {
    return GetPrevStep(static_cast<int32_t>(percent));
}
