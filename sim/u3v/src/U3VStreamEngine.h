// The streaming endpoint's sender: each frame of the camera model goes out as a leader,
// the payload cut as the host laid it out in the SIRM, and a trailer. When the host's
// requests for a frame lie end to end in its memory, the camera writes the frame straight
// into them; otherwise the frame passes through a buffer of the device. Frames go no faster than
// a SuperSpeed link carries them, unless ZV_SIM_U3V_LINK=unpaced.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "U3VEndpointQueue.h"
#include "U3VRegisterMap.h"

namespace ZvSim {

class CU3VStreamEngine {
public:
    CU3VStreamEngine(CSimCamera& camera, CU3VRegisterMap& registers, CU3VEndpointQueue& stream);
    ~CU3VStreamEngine();

    void Enable(bool enable);
    void DropLeaders(uint32_t count) { m_dropLeaders = count; }

private:
    using FRAME = std::vector<uint8_t>;
    using CLOCK = std::chrono::steady_clock;
    void __Run();
    // One frame written into the host's reserved requests; false when there was none. A frame
    // made while the stream was disabled and enabled again belongs to the host's last layout:
    // it is dropped.
    bool __SendDirect(const std::vector<uint32_t>& transfers, bool withLeader, uint64_t session,
                      std::unique_lock<std::mutex>& guard);
    void __SendStaged(const std::vector<uint32_t>& transfers, uint64_t session, std::unique_lock<std::mutex>& guard);
    bool __Current(uint64_t session) const { return m_enabled && !m_stop && m_session == session; }
    // The link is busy with a frame of these transfers from `sent` on; the next waits for it.
    void __CarryOverLink(CLOCK::time_point sent, uint32_t leaderBytes, const std::vector<uint32_t>& transfers,
                         uint64_t payloadBytes, uint32_t trailerBytes);
    // False while queued data still refers to the device's buffer; else it is made to fit the payload.
    bool __FitStaging();
    // The trailer's length.
    uint32_t __PushTrailer(const FRAME_INFO& info, uint64_t sent, uint64_t size);
    bool __TakeLeader();

    CSimCamera& m_camera;
    CU3VRegisterMap& m_registers;
    CU3VEndpointQueue& m_stream;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_enabled = false;
    bool m_stop = false;
    uint64_t m_session = 0;  // counts every change between enabled and disabled
    const bool m_paced;
    CLOCK::time_point m_linkFreeAt;
    std::shared_ptr<FRAME> m_staging;  // set once; the queue holds copies while its bytes are queued
    std::vector<uint32_t> m_transfers;  // the current frame's, used by the sending thread only
    std::atomic<uint32_t> m_dropLeaders{0};
    std::thread m_thread;
};

}  // namespace ZvSim
