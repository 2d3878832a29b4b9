/*
 * Holds what one simulated USB2 camera needs beyond the camera model: its enumeration record,
 * pending frame faults and the time its link is next free. Faults are armed with a count by one
 * method and used up one frame at a time by its Take counterpart. One mutex guards the state that
 * spans several fields, and the lone flags are atomics. CarryOverLink paces frames by reserving
 * time on the link and sleeping until it has passed.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "sim/USB2Sim.h"

namespace ZvSim {

namespace {

// ZV_SIM_USB2_LINK=unpaced: frames as fast as the host copies them, for benchmarks that measure
// the producer rather than the link.
bool LinkPacedByEnvironment() {
    const char* link = std::getenv("ZV_SIM_USB2_LINK");
    return link == nullptr || std::strcmp(link, "unpaced") != 0;
}

}  // namespace

class CUSB2SimCameraImpl {
public:
    explicit CUSB2SimCameraImpl(const CAMERA_IDENTITY& identity)
        : camera(identity),
          record("<VENDOR>" + identity.VendorName + "</VENDOR><MODEL>" + identity.ModelName + "</MODEL><SN>" +
                 identity.SerialNumber + "</SN><DISPLAY>" + identity.ModelName + " " + identity.SerialNumber +
                 "</DISPLAY>") {}

    CSimCamera camera;
    mutable std::mutex lock;
    std::string record;
    int32_t incompleteStatus = 0;
    uint32_t incompleteCount = 0;
    uint32_t misreported[3] = {};  // width, height, pixel format
    uint32_t misreportedCount = 0;
    std::atomic<bool> connected{true};
    std::atomic<uint32_t> frameDelay{0};
    std::atomic<bool> withheld{false};
    // Read once as each camera is constructed, so a later change of the variable affects only
    // cameras made after it.
    const bool linkPaced = LinkPacedByEnvironment();
    std::chrono::steady_clock::time_point linkFreeAt;  // under lock
};

CUSB2SimCamera::CUSB2SimCamera(const CAMERA_IDENTITY& identity) : m_impl(new CUSB2SimCameraImpl(identity)) {}

CUSB2SimCamera::~CUSB2SimCamera() = default;

CSimCamera& CUSB2SimCamera::Camera() { return m_impl->camera; }

std::string CUSB2SimCamera::RecordText() const {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->record;
}

void CUSB2SimCamera::SetRecordText(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->record = text;
}

bool CUSB2SimCamera::IsConnected() const { return m_impl->connected; }

void CUSB2SimCamera::Unplug() {
    // The flag falls before the waits are cancelled, so a caller woken by the cancel already finds
    // the camera disconnected.
    m_impl->connected = false;
    m_impl->camera.CancelWaits();
}

void CUSB2SimCamera::MarkIncompleteFrames(int32_t status, uint32_t count) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    // A new call replaces what was left of the previous one; it does not add to it, and a count of
    // 0 clears it.
    m_impl->incompleteStatus = status;
    m_impl->incompleteCount = count;
}

void CUSB2SimCamera::SetFrameDelay(uint32_t milliseconds) { m_impl->frameDelay = milliseconds; }

void CUSB2SimCamera::WithholdFrames(bool withhold) {
    m_impl->withheld = withhold;
    if (withhold) m_impl->camera.CancelWaits();
}

int32_t CUSB2SimCamera::TakeFrameStatus() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    if (m_impl->incompleteCount == 0) return 0;
    --m_impl->incompleteCount;
    return m_impl->incompleteStatus;
}

void CUSB2SimCamera::MisreportFrameSizes(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t count) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->misreported[0] = width;
    m_impl->misreported[1] = height;
    m_impl->misreported[2] = pixelFormat;
    m_impl->misreportedCount = count;
}

void CUSB2SimCamera::TakeFrameSizes(uint32_t& width, uint32_t& height, uint32_t& pixelFormat) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    // With nothing pending, the caller's sizes stay as they were passed in.
    if (m_impl->misreportedCount == 0) return;
    --m_impl->misreportedCount;
    width = m_impl->misreported[0];
    height = m_impl->misreported[1];
    pixelFormat = m_impl->misreported[2];
}

uint32_t CUSB2SimCamera::FrameDelay() const { return m_impl->frameDelay; }

bool CUSB2SimCamera::FramesWithheld() const { return m_impl->withheld; }

bool CUSB2SimCamera::IsLinkPaced() const { return m_impl->linkPaced; }

void CUSB2SimCamera::CarryOverLink(size_t bytes) {
    if (!m_impl->linkPaced) return;
    using CLOCK = std::chrono::steady_clock;
    // A transfer ends in a microframe of its own at the earliest, however short it is.
    const double seconds = std::max(static_cast<double>(bytes) / USB2_LINK_BYTES_PER_SECOND,
                                    1.0 / USB2_LINK_TRANSFERS_PER_SECOND);
    // A 640x480 frame of one byte per pixel is 307,200 bytes, about 5.8 ms at 53,248,000 bytes a
    // second; 100 bytes still take the minimum of 125 us.
    const auto transfer = std::chrono::duration_cast<CLOCK::duration>(std::chrono::duration<double>(seconds));
    CLOCK::time_point carried;
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        // The transfer starts when the link is free or now, whichever is later: callers that
        // overlap queue up behind each other, and idle time is not saved up for a later burst.
        carried = std::max(CLOCK::now(), m_impl->linkFreeAt) + transfer;
        m_impl->linkFreeAt = carried;
    }
    // Sleeps with the lock released, so that other threads can still arm faults or reserve the
    // link meanwhile.
    std::this_thread::sleep_until(carried);
}

}  // namespace ZvSim
