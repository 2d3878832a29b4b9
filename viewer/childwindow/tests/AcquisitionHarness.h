// An acquisition window that answers its two hooks as an image window does: no plug-ins, and the
// frame description set by its user or read from a camera's Width, Height, PixelFormat and
// PayloadSize. Shared by the window's tests and the live-view benchmark.
#pragma once

#include "TLClassMain/IDevice.h"
#include "childwindow/AcquisitionWindow.h"

class CHarnessWindow : public CAcquisitionWindow {
public:
    // Shown, as image windows are: the drawing thread then has a back buffer to paint into.
    explicit CHarnessWindow(const QSize& size = QSize(64, 32)) : CAcquisitionWindow(nullptr) {
        resize(size);
        show();
    }
    ~CHarnessWindow() override { SlotStopAcq(); }

    FRAME_INFO Info;
    std::shared_ptr<IDevice> Camera;
    bool TimerFails = false;
    QString ReadFailure;  // not empty: the size read fails with this text

protected:
    Plugin::IPluginManager* DoGetPluginManager() override { return nullptr; }
    FRAME_INFO _DoGetFrameInfo() override {
        if (!ReadFailure.isEmpty()) {
            _SetFrameInfoFailure(ReadFailure);
            return FRAME_INFO();
        }
        if (!Camera) {
            return Info;
        }
        IFeatureControl* control = Camera->GetRemoteFeatureControl();
        FRAME_INFO info;
        info.ImageSize = control->DoGetInt("PayloadSize");
        info.Width = control->DoGetInt("Width");
        info.Height = control->DoGetInt("Height");
        info.PixelFormat = static_cast<uint32_t>(control->DoGetEnum("PixelFormat"));
        return info;
    }
    int _StartFpsTimer() override { return TimerFails ? 0 : CAcquisitionWindow::_StartFpsTimer(); }
};
