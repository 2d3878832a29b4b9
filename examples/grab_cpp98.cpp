// The same first steps from C++98: opens the first camera, grabs a few frames, and lets a guard
// close the camera and the library on every way out.
#include "ZvIAPI.h"

// C++98 has no long long: the 64-bit frame ID prints through the C library's own macro.
#define __STDC_FORMAT_MACROS
#include <inttypes.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const int FRAMES = 3;
const uint32_t TIMEOUT_MS = 2000;

void Check(ZV_STATUS status, const char* what)
{
    if (status == ZV_STATUS_SUCCESS)
        return;
    char text[512] = "(no text)";
    size_t size = sizeof text;
    int32_t code = 0;
    ZVGetLastError(&code, text, &size);
    throw std::runtime_error(std::string(what) + ": " + text);
}

class CLibrary {
public:
    CLibrary() { Check(ZVInitLib(), "ZVInitLib"); }
    ~CLibrary() { ZVCloseLib(); }
};

class CCamera {
public:
    explicit CCamera(uint32_t index) : m_handle(NULL) { Check(ZVOpenDeviceByIndex(index, &m_handle), "open"); }
    ~CCamera() { ZVCloseDevice(m_handle); }
    ZV_DEV_HANDLE Handle() const { return m_handle; }

private:
    CCamera(const CCamera&);
    CCamera& operator=(const CCamera&);
    ZV_DEV_HANDLE m_handle;
};

void Grab(ZV_DEV_HANDLE camera)
{
    int64_t payloadSize = 0;
    Check(ZVGetInt(camera, ZV_FEATURE_PayloadSize, &payloadSize), "PayloadSize");
    std::vector<uint8_t> image(static_cast<size_t>(payloadSize));
    Check(ZVSendCommand(camera, ZV_FEATURE_AcquisitionStart), "AcquisitionStart");
    for (int i = 0; i < FRAMES; ++i) {
        ZV_FRAME_DATA frame = ZV_FRAME_DATA();
        frame.pImageBuffer = &image[0];
        Check(ZVGetImage(camera, &frame, TIMEOUT_MS), "ZVGetImage");
        std::printf("frame %" PRIu64 ": %dx%d, %s\n", frame.frameID,
                    static_cast<int>(frame.width), static_cast<int>(frame.height),
                    frame.status == 0 ? "complete" : "incomplete");
    }
    Check(ZVSendCommand(camera, ZV_FEATURE_AcquisitionStop), "AcquisitionStop");
}

} // namespace

int main()
{
    try {
        CLibrary library;
        uint32_t count = 0;
        Check(ZVUpdateDeviceList(&count, 1000), "ZVUpdateDeviceList");
        if (count == 0)
            throw std::runtime_error("no camera found");
        CCamera camera(1);
        Grab(camera.Handle());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
