/*
 * Takes its range from the step list and jumps between steps: from 120 it goes to 150 or 100.
 */
#include "mainwindow/ZoomSpinBox.h"

#include "mainwindow/ZoomStepList.h"

CZoomSpinBox::CZoomSpinBox(QWidget* parent) : QSpinBox(parent) {
    const CZoomStepList steps;
    setMinimum(steps.GetMinStep());
    setMaximum(steps.GetMaxStep());
    setSuffix("%");
}

void CZoomSpinBox::SlotZoomInOnce() {
    setValue(CZoomStepList().GetNextStep(value()));
}

void CZoomSpinBox::SlotZoomOutOnce() {
    setValue(CZoomStepList().GetPrevStep(value()));
}
