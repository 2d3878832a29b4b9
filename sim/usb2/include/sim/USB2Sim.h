// The USB2 side of simulated cameras: the set of cameras the USB2 base library stand-in lists,
// the handles it opens on them, and the control through which tests fault them inside one
// process (a test and a producer loaded with dlopen see the same cameras).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimCamera.h"

namespace ZvSim {

// The base-library functions whose calls are counted and may be given a status.
enum class USB2_CALL : uint32_t { Enumerate, Open, Close, GetParam, SetParam, GetImage, Count };

// Where the camera's description is read from, and the length of one enumeration record.
constexpr uint32_t USB2_DESCRIPTION_ADDRESS = 0x20000;
constexpr uint32_t USB2_RECORD_SIZE = 768;
// What one high-speed USB 2.0 bulk endpoint carries at most: 13 packets of 512 bytes in each
// 125 us microframe.
constexpr double USB2_LINK_BYTES_PER_SECOND = 13.0 * 512 * 8000;
// A bulk transfer completes at a microframe's end: at most 8,000 a second.
constexpr double USB2_LINK_TRANSFERS_PER_SECOND = 8000;

class CUSB2SimCameraImpl;

class ZV_SIM_API CUSB2SimCamera {
public:
    explicit CUSB2SimCamera(const CAMERA_IDENTITY& identity);
    ~CUSB2SimCamera();
    CUSB2SimCamera(const CUSB2SimCamera&) = delete;
    CUSB2SimCamera& operator=(const CUSB2SimCamera&) = delete;

    CSimCamera& Camera();
    // The text of its enumeration record: "<VENDOR>..</VENDOR><MODEL>..</MODEL><SN>..</SN><DISPLAY>..</DISPLAY>",
    // or the raw text a test put in its place (it may fill the record without a terminator).
    std::string RecordText() const;
    void SetRecordText(const std::string& text);

    bool IsConnected() const;
    // Off the bus: no longer listed, every call on its handles fails, waits for a frame end.
    void Unplug();

    // The next `count` frames are delivered with this non-zero frame status.
    void MarkIncompleteFrames(int32_t status, uint32_t count);
    // The next `count` frame records report these sizes in place of the frame's, as a camera
    // whose frame headers lie.
    void MisreportFrameSizes(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t count);
    // Each frame is held back this long after the camera made it (a slow camera).
    void SetFrameDelay(uint32_t milliseconds);
    // While set, no frame comes: every frame call waits its full time-out.
    void WithholdFrames(bool withhold);

    // ---- used by the base library stand-in ----
    // The status a frame is delivered with (0, or the marked status, consuming one mark).
    int32_t TakeFrameStatus();
    // Replaces the sizes with misreported ones, consuming one, when any are pending.
    void TakeFrameSizes(uint32_t& width, uint32_t& height, uint32_t& pixelFormat);
    uint32_t FrameDelay() const;
    bool FramesWithheld() const;
    // False when the camera was made with ZV_SIM_USB2_LINK=unpaced.
    bool IsLinkPaced() const;
    // Holds the caller until the camera's link has carried this many more bytes, as one bulk
    // transfer, after what it carried before: frames never come faster than a USB2 link moves them.
    // Returns at once on an unpaced link.
    void CarryOverLink(size_t bytes);

private:
    std::unique_ptr<CUSB2SimCameraImpl> m_impl;
};

// ---- the process-wide set of simulated USB2 cameras ----
// On first use it holds ZV_SIM_USB2 cameras: model ZvSimU2, serials U2SIM0001, U2SIM0002, ...
ZV_SIM_API size_t USB2CameraCount();
ZV_SIM_API std::shared_ptr<CUSB2SimCamera> USB2Camera(size_t index);
ZV_SIM_API std::vector<std::shared_ptr<CUSB2SimCamera>> USB2Cameras();
// The identity a camera added with this serial gets (model ZvSimU2).
ZV_SIM_API CAMERA_IDENTITY USB2Identity(const std::string& serialNumber);
ZV_SIM_API std::shared_ptr<CUSB2SimCamera> USB2AddCamera(const CAMERA_IDENTITY& identity);
ZV_SIM_API void USB2RemoveCamera(const std::shared_ptr<CUSB2SimCamera>& camera);
ZV_SIM_API void USB2RemoveAllCameras();

// ---- faults and counts of the base-library calls ----
// After `skip` more calls go through, the next `count` calls of the function answer with this
// status and do nothing else.
ZV_SIM_API void USB2FailCalls(USB2_CALL call, int32_t status, uint32_t count = 1, uint32_t skip = 0);
// Between the size query and the data call of the next enumeration, `extra` more records appear.
ZV_SIM_API void USB2GrowNextEnumeration(uint32_t extra);
ZV_SIM_API uint32_t USB2CallCount(USB2_CALL call);
ZV_SIM_API size_t USB2OpenHandleCount();
// Clears faults, growth and counts (cameras and handles stay).
ZV_SIM_API void USB2ResetControl();

// ---- the base library's view ----
// Counts one call; a pending injected status for it is returned (0: none).
ZV_SIM_API int32_t USB2BeginCall(USB2_CALL call);
// The records of one enumeration call; the data call (withData) takes a pending growth.
ZV_SIM_API std::vector<std::string> USB2EnumerationRecords(bool withData);
// The connected camera whose record text begins with the name (at most one record long).
ZV_SIM_API std::shared_ptr<CUSB2SimCamera> USB2FindByRecord(const std::string& name);
ZV_SIM_API uint64_t USB2OpenHandle(const std::shared_ptr<CUSB2SimCamera>& camera, uint32_t access);
// The camera of an open handle and its access flag; null for a closed or made-up handle.
ZV_SIM_API std::shared_ptr<CUSB2SimCamera> USB2HandleCamera(uint64_t handle, uint32_t* access = nullptr);
ZV_SIM_API bool USB2CloseHandle(uint64_t handle);
// True when some handle is open on the camera.
ZV_SIM_API bool USB2IsOpen(const std::shared_ptr<CUSB2SimCamera>& camera);

}  // namespace ZvSim
